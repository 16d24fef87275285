#include "net/system_proxy.h"

#include "net/answer_checks.h"

#include <QHash>
#include <QNetworkProxyFactory>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// How often a worker that waits for an answer looks at its stop request.
constexpr std::chrono::milliseconds stop_poll{20};

class SystemProxies {
public:
    SystemProxies()
        : thread_([this] { answer_questions(); }) {}
    SystemProxies(const SystemProxies&) = delete;
    SystemProxies& operator=(const SystemProxies&) = delete;

    QNetworkProxy answer_for(const QUrl& url, const StopToken& stop) {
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
            answered_.wait_for(lock, stop_poll);
        }
        return answers_.value(key);
    }

private:
    static QString key_of(const QUrl& url) {
        return url.scheme() + u"://"_s + url.host() + u':' +
               QString::number(url.port(url.scheme() == u"https"_s ? 443 : 80));
    }

    [[noreturn]] void answer_questions() {
        std::unique_lock lock(mutex_);
        for (;;) {
            question_.wait(lock, [this] { return !questions_.empty(); });
            const QUrl url = questions_.front();
            questions_.pop_front();
            lock.unlock();
            const QNetworkProxy proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))
                                            .value(0, QNetworkProxy(QNetworkProxy::NoProxy));
            lock.lock();
            answers_.insert(key_of(url), proxy);
            answered_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable question_;
    std::condition_variable answered_;
    std::deque<QUrl> questions_;
    QSet<QString> asked_;
    QHash<QString, QNetworkProxy> answers_;
    std::thread thread_;
};

} // namespace

QNetworkProxy proxy_for(const QUrl& url, const StopToken& stop) {
    // Never deleted: its thread serves until the process ends, and a thread that ends would
    // take Windows' WinHTTP session with it.
    static SystemProxies* const proxies = new SystemProxies;
    return proxies->answer_for(url, stop);
}

} // namespace tervalo
