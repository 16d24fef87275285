/*
 * Turns what went wrong with a transfer into a Failure, and throws one when an answer's status,
 * headers or byte count show that its body is not what was wanted. The functions keep no state and
 * build each Failure through transfer_failure, so each message ends with the address. A length of
 * -1 means unknown, from agreed_length through to check_received.
 */
#include "net/answer_checks.h"

using namespace Qt::StringLiterals;

namespace tervalo {

Failure transfer_failure(FailureKind kind, const QString& what, const QUrl& url, int number) {
    // A user name and password in the address are left out of the message.
    return Failure(
        kind,
        FailureDetail::tr("%1: %2").arg(what, url.adjusted(QUrl::RemoveUserInfo).toDisplayString()),
        number);
}

Failure stalled(const TransferSettings& settings, const QUrl& url) {
    const qint64 limit = settings.stall_limit.count();
    return transfer_failure(FailureKind::stalled,
                            FailureDetail::tr("nothing received for %1 ms").arg(limit), url,
                            static_cast<int>((limit + 999) / 1000));
}

Failure too_slow(const TransferSettings& settings, const QUrl& url) {
    return transfer_failure(FailureKind::too_slow,
                            FailureDetail::tr("too slow: under %1 bytes in %2 ms")
                                .arg(settings.low_speed_bytes)
                                .arg(settings.low_speed_window.count()),
                            url);
}

qint64 agreed_length(const QList<QByteArray>& values, const QUrl& url) {
    qint64 length = -1;
    for (const QByteArray& value : values) {
        bool ok = false;
        const qint64 one = value.trimmed().toLongLong(&ok);
        // "100" twice gives 100, while "100" and "200" throw. So does a single value "100, 100",
        // which does not parse as a number.
        if (!ok || one < 0 || (length >= 0 && one != length))
            throw transfer_failure(FailureKind::cut_off,
                                   FailureDetail::tr("Content-Length values that disagree (%1)")
                                       .arg(QString::fromLatin1(values.join(", "))),
                                   url);
        length = one;
    }
    return length;
}

void check_received(qint64 received, qint64 length, const QUrl& url) {
    // A body longer than announced fails as a short one does; with an unknown length, any count
    // passes.
    if (length >= 0 && received != length)
        throw transfer_failure(
            FailureKind::cut_off,
            FailureDetail::tr("cut off after %1 of %2 bytes").arg(received).arg(length), url);
}

void check_recording_answer(const HttpAnswer& answer, const QByteArray& encoding) {
    // Must come before the range test below, which would let 206 through.
    if (answer.status == 206 && answer.from == 0)
        throw transfer_failure(FailureKind::cut_off,
                               FailureDetail::tr("partial content (206) where the whole was asked"),
                               answer.url);
    if (answer.status < 200 || answer.status > 299)
        throw transfer_failure(FailureKind::media_status,
                               FailureDetail::tr("HTTP status %1").arg(answer.status), answer.url,
                               answer.status);
    // Parameters are cut off first, so "Text/HTML; charset=utf-8" is caught too.
    if (answer.content_type.split(';').first().trimmed().compare("text/html",
                                                                 Qt::CaseInsensitive) == 0)
        throw transfer_failure(FailureKind::not_recording,
                               FailureDetail::tr("a web page (text/html)"), answer.url);
    if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0)
        throw transfer_failure(FailureKind::cut_off,
                               FailureDetail::tr("body sent with Content-Encoding %1")
                                   .arg(QString::fromLatin1(encoding)),
                               answer.url);
}

} // namespace tervalo
