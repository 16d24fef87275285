#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>

class QIODevice;

namespace tervalo {

// A transfer that receives nothing for this long fails, so a stalled server cannot hold a
// worker forever.
inline constexpr std::chrono::milliseconds default_stall_limit{30'000};

// What the body is for, which decides what counts as a whole answer.
enum class Body {
    // A share page: an error page is read like any other, and the body may come compressed
    // (a page cut short fails when its data is read).
    page,
    // A recording, saved byte for byte: only a 2xx answer counts, and the body is asked for
    // uncompressed, because Qt drops the Content-Length of a body it decompresses and with it
    // the only sign that the body was cut off. A body compressed all the same is refused.
    recording,
};

// What a finished GET tells beyond its body.
struct HttpAnswer {
    int status = 0;
    QByteArray content_type;
};

// Parses `text` as a web address and checks that it is http or https with a host; anything
// else (file:, ftp:, no scheme) is a Failure, so no page can make the tool read a local file.
QUrl web_address(const QString& text);

// Blocking GET on the calling thread. Redirects are followed (never from https to http) and
// certificates verified. The body goes to `sink` chunk by chunk as it arrives; for a
// recording, an answer outside 200-299 fails before a byte is written. Fails on any transport
// error, a body shorter than its Content-Length, a stall, a failed write to `sink`, or when
// the calling thread is asked to stop (QThread::quit).
HttpAnswer http_get(const QUrl& url, QIODevice& sink, Body body,
                    std::chrono::milliseconds stall_limit = default_stall_limit);

} // namespace tervalo
