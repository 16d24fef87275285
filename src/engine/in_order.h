#pragma once

#include "net/stop_token.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace tervalo {

// Runs the steps handed in for recordings 0, 1, 2 ... strictly in that order, whatever order
// they come in, on the one thread that calls run(): each as soon as its own and all before it
// have come. The workers that hand them in go on meanwhile, so that one recording's sync and
// naming overlap the fetch of the next.
class InOrder {
public:
    InOrder(int count, int workers);

    void done(int k, std::function<void()> step);

    // A worker hands in no more steps.
    void worker_ended();

    // Runs the steps as they come, until every worker has ended and the next step can no longer
    // come: a stop kept its recording from being fetched. The steps handed in after it are then
    // dropped without running.
    void run();

    // Waits until run() has returned; returns the first recording whose step did not run.
    int wait_over();

    // Waits until fewer than `ahead` recordings before `k` still wait for their step: each one
    // fetched waits as a temporary file, and behind a slow recording those would otherwise
    // pile up with the length of the list. False when the worker is asked to stop meanwhile.
    bool wait_within(int k, int ahead, const StopToken& stop);

private:
    bool ready() const { return next_ < steps_.size() && steps_[next_]; }

    std::mutex mutex_;
    std::condition_variable moved_;
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0; // the first recording whose step has not run to its end
    int workers_;     // that may still hand in steps
    bool over_ = false;
};

} // namespace tervalo
