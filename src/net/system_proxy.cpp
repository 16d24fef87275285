/*
 * Passes proxy questions from the threads that need an answer to the thread that runs
 * answer_questions, with one mutex over the queue and the answers. answer_for queues a URL unless
 * its key was asked before, then waits; answer_questions takes the URLs in order, asks Qt and
 * wakes the waiters. A new key gets its answer only while answer_questions runs on another thread.
 */
#include "net/system_proxy.h"

#include "net/answer_checks.h"

#include <QNetworkProxyFactory>

#include <chrono>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// How often a worker that waits for an answer looks at its stop request.
constexpr std::chrono::milliseconds stop_poll{20};

QString key_of(const QUrl& url) {
    // The default port is written out, so that an https address with port 443 and one without a
    // port share an answer.
    return url.scheme() + u"://"_s + url.host() + u':' +
           QString::number(url.port(url.scheme() == u"https"_s ? 443 : 80));
}

} // namespace

QNetworkProxy SystemProxies::answer_for(const QUrl& url, const StopToken& stop) {
    const QString key = key_of(url);
    std::unique_lock lock(mutex_);
    if (!answers_.contains(key) && !asked_.contains(key)) {
        asked_.insert(key);
        questions_.push_back(url);
        question_.notify_one();
    }
    while (!answers_.contains(key)) {
        if (stop.requested())
            throw transfer_failure(FailureKind::stopped,
                                   FailureDetail::tr("stopped while asking for a proxy"), url);
        // A stop request does not signal answered_, so the wait is cut into short pieces to look
        // at it.
        answered_.wait_for(lock, stop_poll);
    }
    return answers_.value(key);
}

void SystemProxies::answer_questions() {
    std::unique_lock lock(mutex_);
    for (;;) {
        question_.wait(lock, [this] { return !questions_.empty() || ending_; });
        // Checked before the queue, so questions still waiting at the end are dropped.
        if (ending_)
            return;
        const QUrl url = questions_.front();
        questions_.pop_front();
        // Released while Qt is asked, so that others can read answers and queue questions
        // meanwhile.
        lock.unlock();
        const QNetworkProxy proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))
                                        .value(0, QNetworkProxy(QNetworkProxy::NoProxy));
        lock.lock();
        answers_.insert(key_of(url), proxy);
        answered_.notify_all();
    }
}

void SystemProxies::end() {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    question_.notify_one();
}

} // namespace tervalo
