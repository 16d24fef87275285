/*
 * Asks for the rest of a body from a given byte on, and judges whether the answer is that rest.
 * RangeHeaders builds the request's header list and owns it until destroyed; judge_range holds the
 * answer against the same Continuation, and not_the_rest words the Failure for one that does not
 * fit.
 */
#include "net/continuation.h"

#include "net/answer_checks.h"
#include "net/curl_library.h"

#include <QByteArrayList>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tervalo {

RangeHeaders::RangeHeaders(const Continuation& continuation) {
    const QByteArrayList lines{
        "Accept-Encoding: identity",
        "Range: bytes=" + QByteArray::number(continuation.from) + '-',
        "If-Range: " + continuation.validator,
    };
    for (const QByteArray& line : lines) {
        curl_slist* const longer = libcurl().slist_append(list_, line.constData());
        if (!longer) {
            // The destructor does not run when the constructor throws, so the list is freed here.
            libcurl().slist_free_all(list_);
            throw Failure(FailureKind::unexpected, u"libcurl: no memory for a header"_s);
        }
        // A failed append returns null and leaves the old list intact, so list_ changes only after
        // success.
        list_ = longer;
    }
}

RangeHeaders::~RangeHeaders() {
    libcurl().slist_free_all(list_);
}

RangeAnswer judge_range(HttpAnswer& answer, const QByteArray& content_range,
                        const Continuation& asked) {
    const int status = answer.status;
    // Error statuses such as 404 also count as whole here, so the status still needs its own
    // check.
    if (status != 206 && status != 416)
        return RangeAnswer::whole;
    // Eighteen digits always fit a qint64, so end + 1 cannot overflow. An unknown total, "*", does
    // not match.
    static const QRegularExpression pattern(u"^bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18})$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(content_range));
    const qint64 start = match.captured(1).toLongLong();
    const qint64 end = match.captured(2).toLongLong();
    const qint64 total = match.captured(3).toLongLong();
    // Asked from 100, "bytes 100-499/500" fits: 499 + 1 is the total, and 400 bytes remain. A 416
    // never passes.
    if (status == 206 && match.hasMatch() && start == asked.from && end + 1 == total &&
        total > start && (answer.length < 0 || answer.length == total - start) &&
        !answer.validator.isEmpty() && answer.validator == asked.validator) {
        // A from other than 0 lets this 206 pass check_recording_answer.
        answer.from = start;
        answer.length = total - start;
        return RangeAnswer::rest;
    }
    return RangeAnswer::refused;
}

Failure not_the_rest(const HttpAnswer& answer, const QByteArray& content_range) {
    return transfer_failure(FailureKind::cut_off,
                            u"not the rest asked for (%1, Content-Range %2)"_s.arg(answer.status)
                                .arg(QString::fromLatin1(content_range)),
                            answer.url);
}

} // namespace tervalo
