/*
 * Runs callbacks that report on numbered recordings at once, or keeps them until the recordings
 * before theirs have their results told. Both ways in go through hold, and told releases what
 * waits. Callbacks run with the one mutex locked, so they never overlap and must not call back
 * into the same object.
 */
#include "engine/telling.h"

#include <algorithm>
#include <utility>

namespace tervalo {

Telling::Telling(bool one_after_another)
    : one_after_another_(one_after_another) {}

void Telling::tell(int k, std::function<void()> what) {
    hold(k, std::move(what), false);
}

void Telling::tell_progress(int k, std::function<void()> what) {
    hold(k, std::move(what), true);
}

void Telling::hold(int k, std::function<void()> what, bool progress) {
    const std::lock_guard lock(mutex_);
    // With told_ at 2, recordings 0 to 2 are told at once and 3 waits.
    if (!one_after_another_ || k <= told_) {
        what();
        return;
    }
    if (progress) {
        const auto held = std::find_if(held_.begin(), held_.end(), [k](const Held& held) {
            return held.recording == k && held.progress;
        });
        if (held != held_.end()) {
            held->what = std::move(what);
            return;
        }
    }
    held_.push_back({k, std::move(what), progress});
}

void Telling::told(int k) {
    const std::lock_guard lock(mutex_);
    told_ = k + 1;
    for (Held& held : held_) {
        // The emptied function marks the entry as told, for erase_if to drop.
        if (held.recording <= told_)
            std::exchange(held.what, {})();
    }
    std::erase_if(held_, [](const Held& held) { return !held.what; });
}

} // namespace tervalo
