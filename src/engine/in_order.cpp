#include "engine/in_order.h"

#include <chrono>
#include <utility>

namespace tervalo {

InOrder::InOrder(int count, int workers)
    : steps_(size_t(count))
    , workers_(workers) {}

void InOrder::done(int k, std::function<void()> step) {
    const std::lock_guard lock(mutex_);
    steps_[size_t(k)] = std::move(step);
    moved_.notify_all();
}

void InOrder::worker_ended() {
    const std::lock_guard lock(mutex_);
    --workers_;
    moved_.notify_all();
}

void InOrder::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        moved_.wait(lock, [this] { return ready() || workers_ == 0; });
        if (!ready()) {
            // The steps of the recordings after it will never run: what they hold goes now (a
            // fetched recording's temporary file), before the run is told over, not once the
            // last thread that shares the run lets it go.
            std::vector<std::function<void()>> never_run = std::exchange(steps_, {});
            lock.unlock();
            never_run.clear();
            lock.lock();
            over_ = true;
            moved_.notify_all();
            return;
        }
        const std::function<void()> step = std::exchange(steps_[next_], {});
        lock.unlock();
        step();
        lock.lock();
        ++next_;
        moved_.notify_all();
    }
}

int InOrder::wait_over() {
    std::unique_lock lock(mutex_);
    moved_.wait(lock, [this] { return over_; });
    return int(next_);
}

bool InOrder::wait_within(int k, int ahead, const StopToken& stop) {
    std::unique_lock lock(mutex_);
    while (size_t(k) >= next_ + size_t(ahead)) {
        if (stop.requested())
            return false;
        // The stop wakes its own waits, not this one: it is looked at this often.
        moved_.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace tervalo
