#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace tervalo {

// What is told of a recording as it is fetched: its start, its page, its progress, its retries
// and the log lines of its transfers. One after another, the fetch of recording k+1 may begin
// while recording k is still settled and named, or run beside it; what is told of it then waits
// until k's result is told, so that what is told reads as one recording after another. Of the
// progress that waits, only the latest figure is kept.
class Telling {
public:
    explicit Telling(bool one_after_another);

    // Tells `what` of recording `k` now, or once every recording before it has its result told.
    void tell(int k, std::function<void()> what);
    // As tell, for a figure of k's progress, which replaces one of k's that waits.
    void tell_progress(int k, std::function<void()> what);

    // Recording k's result has been told; what waited for it is told now.
    void told(int k);

private:
    struct Held {
        int recording;
        std::function<void()> what;
        bool progress;
    };
    void hold(int k, std::function<void()> what, bool progress);

    const bool one_after_another_;
    std::mutex mutex_;
    int told_ = 0; // the recordings before this one have their results told
    std::vector<Held> held_;
};

} // namespace tervalo
