#include "net/workers.h"

#include <QThread>

#include <algorithm>
#include <atomic>

namespace tervalo {

struct Workers::Worker {
    Worker(StopToken stop, bool task)
        : stop(std::move(stop))
        , task(task) {}

    StopToken stop;
    const bool task; // started on the owner's thread, not by another worker
    std::atomic<bool> ended{false};
    std::unique_ptr<QThread> thread;
};

Workers::Workers()
    : owner_(QThread::currentThread()) {}

Workers::~Workers() {
    stop();
    wait();
    proxies_.end();
    if (proxy_thread_.joinable())
        proxy_thread_.join();
}

void Workers::start(std::function<void(TaskContext& context)> task, StopToken stop) {
    // Only the owner's thread deletes thread objects: a queued call that tells an end may be
    // under way there.
    const bool on_owner = QThread::currentThread() == owner_;
    if (on_owner)
        forget_ended();
    auto worker = std::make_unique<Worker>(std::move(stop), on_owner);
    Worker& started = *worker;
    started.thread.reset(QThread::create([this, &started, task = std::move(task)] {
        TaskContext context(*this, started.stop);
        task(context);
    }));
    // Counted as ended on the owner's thread, after what the task posted to it before it ended:
    // once none is running, the owner has seen all they did. The thread is the context, so that
    // deleting it drops this call if it is still queued; it lives on the owner's thread whichever
    // thread started it.
    started.thread->moveToThread(owner_);
    QObject::connect(started.thread.get(), &QThread::finished, started.thread.get(),
                     [&started] { started.ended = true; });
    {
        const std::lock_guard lock(mutex_);
        workers_.push_back(std::move(worker));
    }
    started.thread->start();
}

void Workers::stop() {
    const std::lock_guard lock(mutex_);
    for (const auto& worker : workers_)
        worker->stop.request();
}

bool Workers::wait(QDeadlineTimer deadline) {
    // A worker may start another until it ends: waited for until a look finds none left.
    for (;;) {
        std::vector<Worker*> left;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& worker : workers_) {
                if (!worker->ended)
                    left.push_back(worker.get());
            }
        }
        if (left.empty())
            break;
        for (Worker* worker : left) {
            if (!worker->thread->wait(deadline))
                return false;
            worker->ended = true;
        }
    }
    forget_ended();
    return true;
}

std::size_t Workers::running() const {
    const std::lock_guard lock(mutex_);
    return std::count_if(workers_.begin(), workers_.end(),
                         [](const auto& worker) { return worker->task && !worker->ended; });
}

SystemProxies& Workers::proxies() {
    std::call_once(proxies_asked_, [this] {
        proxy_thread_ = std::thread([this] { proxies_.answer_questions(); });
    });
    return proxies_;
}

void Workers::forget_ended() {
    std::vector<std::unique_ptr<Worker>> ended;
    {
        const std::lock_guard lock(mutex_);
        const auto first_ended = std::stable_partition(
            workers_.begin(), workers_.end(), [](const auto& worker) { return !worker->ended; });
        std::move(first_ended, workers_.end(), std::back_inserter(ended));
        workers_.erase(first_ended, workers_.end());
    }
    // Their tasks have ended and their threads have said so. The rest of a thread's end is the
    // system's, and is not waited for on the owner's thread (the window's among them), which has
    // no need of it. Deleting a thread object waits only while its thread is still telling its
    // end.
}

} // namespace tervalo
