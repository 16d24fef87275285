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
}

void Workers::start(std::function<void(TaskContext& context)> task, StopToken stop) {
    // Thread objects are deleted on the owner's thread, which their ends are posted to.
    const bool on_owner = QThread::currentThread() == owner_;
    if (on_owner)
        forget_ended();
    auto worker = std::make_unique<Worker>(std::move(stop), on_owner);
    Worker& started = *worker;
    started.thread.reset(QThread::create([&started, task = std::move(task)] {
        TaskContext context(started.stop);
        task(context);
    }));
    // Counted as ended on the owner's thread, after what the task posted to it before it ended:
    // once none is running, the owner has seen all they did. The thread is the context, so that
    // deleting it drops this call if it is still queued.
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
    // A worker may start another while this waits: the threads are looked at again until no
    // new one has come.
    std::vector<QThread*> waited;
    for (;;) {
        std::vector<QThread*> threads;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& worker : workers_) {
                if (std::find(waited.begin(), waited.end(), worker->thread.get()) == waited.end())
                    threads.push_back(worker->thread.get());
            }
        }
        if (threads.empty())
            break;
        for (QThread* thread : threads) {
            if (!thread->wait(deadline))
                return false;
            waited.push_back(thread);
        }
    }
    {
        const std::lock_guard lock(mutex_);
        for (const auto& worker : workers_) {
            if (std::find(waited.begin(), waited.end(), worker->thread.get()) != waited.end())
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
