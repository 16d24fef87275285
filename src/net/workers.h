#pragma once

#include "net/stop_token.h"
#include "net/task_context.h"

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace tervalo {

// The one owner of a part's worker threads (the window's, or a run of tervalo-cli): each thread,
// and the context its task hands down to its transfers: the libcurl session they go through,
// made on the first transfer, and the stop that ends them. A worker may start more workers (a run
// of saves starts its fetchers and the thread that names their files); they belong to the owner
// all the same. Destroying it stops every worker and waits for it, those started meanwhile
// included, so nothing a worker reaches may go before its owner.
class Workers {
public:
    Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    // Runs `task` on a new thread of its own and returns at once. The task is handed its
    // context, whose stop is `stop`, which other workers may share, or one of its own; the
    // context and its session end with the task, on its thread. Any thread.
    void start(std::function<void(TaskContext& context)> task, StopToken stop = {});
    // Asks every worker running now to stop: a transfer ends at once, failing as stopped, and
    // nothing new is fetched. Workers started later are not asked. Any thread.
    void stop();
    // Waits for every worker to end, those that workers start meanwhile included, or until
    // `deadline`; true when all have ended.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // How many tasks, the workers started on the owner's thread, have not ended yet, as that
    // thread has seen: a worker counts as ended once its event loop has taken what it posted
    // before its end, or once wait() has seen it end. The workers that a task starts are part
    // of it and count as none. Any thread.
    std::size_t running() const;

private:
    struct Worker;
    void forget_ended();

    QThread* const owner_; // the thread that made this object, which counts the ends
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace tervalo
