#pragma once

#include "net/stop_token.h"

#include <QHash>
#include <QNetworkProxy>
#include <QSet>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tervalo {

// The proxies that Qt's network managers would use: the program's own
// (QNetworkProxy::setApplicationProxy, a proxy factory of its own) or else the one the system's
// settings choose. Qt is asked by one thread, answer_questions(), which its Workers runs for as
// long as the Workers lives, and each answer is kept by scheme, host and port, so a proxy the
// program sets must be set before the first transfer: asking can take seconds (WPAD's look-up on
// Windows), must not hold the window, and on Windows sets up WinHTTP on the thread that asks
// first, which then must not be a worker that ends.
class SystemProxies {
public:
    SystemProxies() = default;
    SystemProxies(const SystemProxies&) = delete;
    SystemProxies& operator=(const SystemProxies&) = delete;

    // The proxy for `url`. A worker waits for the answer, but no longer than until `stop` is
    // requested; that is a Failure (stopped).
    QNetworkProxy answer_for(const QUrl& url, const StopToken& stop);

    // Asks Qt each question as it comes, until end() is called.
    void answer_questions();
    // Ends answer_questions() once the question it asks, if any, has been answered. Any thread.
    void end();

private:
    std::mutex mutex_;
    std::condition_variable question_;
    std::condition_variable answered_;
    std::deque<QUrl> questions_;
    QSet<QString> asked_;
    QHash<QString, QNetworkProxy> answers_;
    bool ending_ = false;
};

} // namespace tervalo
