#include "net/transfer_failures.h"

#include "net/answer_checks.h"
#include "net/curl_library.h"

#include <QByteArrayView>

namespace tervalo {
namespace {

QString what_broke(CURLcode code, const TransferEnd& end) {
    return QString::fromUtf8(end.error_text[0] ? end.error_text : libcurl().easy_strerror(code));
}

// Whether libcurl gave up on the answer itself rather than on the connection: headers over its
// limit, which libcurl 7.88 tells as running out of memory (one line) or as a receive error (all
// of them), and 8.6 on as too large; a status line it cannot read; a reply that is no HTTP. A
// redirect to a scheme that is not followed is told as unsupported too.
bool unreadable_answer(CURLcode code, const TransferEnd& end) {
#if LIBCURL_VERSION_NUM >= 0x080600
    if (code == CURLE_TOO_LARGE)
        return true;
#endif
    return code == CURLE_OUT_OF_MEMORY || code == CURLE_WEIRD_SERVER_REPLY ||
           (code == CURLE_UNSUPPORTED_PROTOCOL && !end.redirect) ||
           (code == CURLE_RECV_ERROR &&
            QByteArrayView(end.error_text).startsWith("Too large response headers"));
}

} // namespace

Failure broken_transfer(CURLcode code, const TransferEnd& end) {
    const bool page = end.body == Body::page;
    // libcurl's own guard, should it see a Location that the header check read otherwise.
    if (end.downgraded)
        return transfer_failure(FailureKind::insecure_redirect, what_broke(code, end), end.url);
    // No connection was made: the only limit libcurl keeps is the connect limit.
    if (code == CURLE_OPERATION_TIMEDOUT && !end.connected)
        return transfer_failure(
            page ? FailureKind::page_unreadable : FailureKind::unreachable,
            FailureDetail::tr("no connection within %1 ms").arg(end.connect_limit.count()),
            end.url);
    if (unreadable_answer(code, end))
        return transfer_failure(
            page ? FailureKind::page_unreadable : FailureKind::not_recording,
            FailureDetail::tr("an answer that libcurl cannot read (%1)").arg(what_broke(code, end)),
            end.url);
    // A page that could not be decoded, an archive bomb among them: whatever came before is no
    // whole page.
    if (page && (!end.answer_begun || code == CURLE_BAD_CONTENT_ENCODING))
        return transfer_failure(FailureKind::page_unreadable, what_broke(code, end), end.url);
    // Once the answer has begun, a broken connection cuts the body short.
    return transfer_failure(end.answer_begun ? FailureKind::cut_off : FailureKind::unreachable,
                            what_broke(code, end), end.url);
}

Failure over_page_limit(qint64 limit, const QUrl& url) {
    return transfer_failure(FailureKind::page_unreadable,
                            FailureDetail::tr("page over the limit of %1 bytes").arg(limit), url);
}

} // namespace tervalo
