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

// Which HTTP statuses count as an answer.
enum class StatusRule {
    any_status,   // share pages: an error page is read like any other page
    success_only, // media: only 2xx bodies are the recording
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
// certificates verified. The body is asked for uncompressed; an answer compressed all the same
// is a Failure. The body goes to `sink` chunk by chunk as it arrives; under
// StatusRule::success_only, an answer outside 200-299 fails before a byte is written.
// Fails on any transport error, a stall, a failed write to `sink`, or when the calling
// thread is asked to stop (QThread::quit).
HttpAnswer http_get(const QUrl& url, QIODevice& sink, StatusRule rule,
                    std::chrono::milliseconds stall_limit = default_stall_limit);

} // namespace tervalo
