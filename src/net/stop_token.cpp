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
    std::vector<std::weak_ptr<State>> followers;
};

StopToken::StopToken()
    : state_(std::make_shared<State>()) {}

StopToken::StopToken(std::shared_ptr<State> state)
    : state_(std::move(state)) {}

bool StopToken::requested() const noexcept {
    return state_->requested.load();
}

void StopToken::request() const {
    const std::lock_guard lock(state_->mutex);
    if (state_->requested.exchange(true))
        return;
    // The followers first: whoever a woken transfer tells of its stop must find them stopped
    // too, as a run that looks at its own stop between recordings does.
    for (const std::weak_ptr<State>& follower : state_->followers) {
        if (const auto state = follower.lock())
            StopToken(state).request();
    }
    // libcurl allows this one call from another thread than the handle's.
    for (CURLM* multi : state_->waking)
        libcurl().multi_wakeup(multi);
    state_->changed.notify_all();
}

StopToken StopToken::follower() const {
    const StopToken follower;
    const std::lock_guard lock(state_->mutex);
    std::erase_if(state_->followers, [](const auto& state) { return state.expired(); });
    state_->followers.push_back(follower.state_);
    if (requested())
        follower.request();
    return follower;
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
