#pragma once

#include "net/stop_token.h"
#include "net/system_proxy.h"
#include "net/task_context.h"

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QThread;

namespace tervalo {

// The one owner of the threads that a part of the program starts (the window's, or a run of
// tervalo-cli): each worker thread, and the context its task hands down to its transfers: the
// libcurl session they go through, made on the first transfer, and the stop that ends them; the
// threads that a task starts beside itself; and the thread that asks the system for proxies.
// Destroying it stops every worker and waits for it, so nothing a worker reaches may go before its
// owner.
class Workers {
public:
    Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    // Runs `task` on a new thread of its own and returns at once. The task is handed its
    // context, whose stop is `stop`, which other workers may share, or one of its own; the
    // context and its session end with the task, on its thread. Any thread, a worker's included:
    // a task may start another beside it (through its context's workers()), which it must see
    // end before it ends itself.
    void start(std::function<void(TaskContext& context)> task, StopToken stop = {});
    // Asks every worker running now to stop: a transfer ends at once, failing as stopped, and
    // nothing new is fetched. Workers started later are not asked. Any thread.
    void stop();
    // Waits for every worker to end, those that workers start meanwhile included, or until
    // `deadline`; true when all have ended. The owner's thread.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // How many tasks, the workers started on the owner's thread, have not ended yet, as that
    // thread has seen: a worker counts as ended once its event loop has taken what it posted
    // before its end, or once wait() has seen it end. The workers that a task starts are part
    // of it and count as none. Any thread.
    std::size_t running() const;

    // The system's proxies, asked on a thread of their own that starts with the first question
    // and lives as long as this owner: a worker may end at any time. Any thread.
    SystemProxies& proxies();

private:
    struct Worker;
    void forget_ended();

    // The thread that made this owner, where ended workers are counted and deleted.
    QThread* const owner_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    SystemProxies proxies_;
    std::once_flag proxies_asked_;
    std::thread proxy_thread_;
};

} // namespace tervalo
