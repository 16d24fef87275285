#pragma once

#include "net/failure.h"
#include "net/http_get.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// What makes an answer acceptable, the same whichever client fetched it.
namespace tervalo {

// A Failure of `kind` whose message names what happened at `url`.
Failure transfer_failure(FailureKind kind, const QString& what, const QUrl& url, int number = 0);

// The Failure of a transfer that received nothing for the stall limit.
Failure stalled(const TransferSettings& settings, const QUrl& url);
// The Failure of a transfer that broke the low-speed rule.
Failure too_slow(const TransferSettings& settings, const QUrl& url);

// The body's length from the Content-Length values of one answer, -1 when there are none. Values
// that disagree, or one that is no length, leave no way to tell where the body ends: cut_off.
qint64 agreed_length(const QList<QByteArray>& values, const QUrl& url);

// Fails unless `received` bytes are the whole of a body announced as `length`, -1 for unknown.
void check_received(qint64 received, qint64 length, const QUrl& url);

// Fails unless `answer`, with its Content-Encoding `encoding`, is a whole recording to save byte
// for byte: a 206 is only part of it unless it is the rest that a continuation asked for (its
// `from` is set); a status outside 200-299 or a web page (text/html: a captive portal, a login
// wall) is no recording; and a body encoded when "identity" was asked for is not the
// recording's bytes.
void check_recording_answer(const HttpAnswer& answer, const QByteArray& encoding);

} // namespace tervalo
