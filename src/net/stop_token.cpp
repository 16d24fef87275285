#include "net/stop_token.h"

#include "net/curl_library.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tervalo {

struct StopToken::State {
    std::atomic<bool> requested{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CURLM*> waking;
};

StopToken::StopToken()
    : state_(std::make_shared<State>()) {}

bool StopToken::requested() const noexcept {
    return state_->requested.load();
}

void StopToken::request() const {
    const std::lock_guard lock(state_->mutex);
    if (state_->requested.exchange(true))
        return;
    // libcurl allows this one call from another thread than the handle's.
    for (CURLM* multi : state_->waking)
        libcurl().multi_wakeup(multi);
    state_->changed.notify_all();
}

bool StopToken::wait_for(std::chrono::milliseconds duration) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, duration, [this] { return requested(); });
}

void StopToken::wake(void* multi) const {
    const std::lock_guard lock(state_->mutex);
    state_->waking.push_back(multi);
}

void StopToken::stop_waking(void* multi) const {
    const std::lock_guard lock(state_->mutex);
    std::erase(state_->waking, multi);
}

} // namespace tervalo
