/*
 * Keeps just enough recent arrivals to tell whether the last window received too little, and when
 * it next could.
 */
#include "net/low_speed_rule.h"

#include <algorithm>

namespace tervalo {

void LowSpeedRule::arrived(qint64 bytes, qint64 now) {
    if (bytes <= 0)
        return;
    arrivals_.push_back({now, bytes});
    held_ += bytes;
    while (arrivals_.size() > 1 && held_ - arrivals_.front().bytes >= bytes_) {
        held_ -= arrivals_.front().bytes;
        arrivals_.pop_front();
    }
}

bool LowSpeedRule::broken(qint64 now) const {
    if (now < window_)
        return false;
    qint64 in_window = 0;
    for (const Arrival& arrival : arrivals_) {
        // An arrival exactly one window old no longer counts, which matches the moment next_check
        // gives.
        if (arrival.time > now - window_)
            in_window += arrival.bytes;
    }
    return in_window < bytes_;
}

qint64 LowSpeedRule::next_check() const {
    qint64 left = held_;
    for (const Arrival& arrival : arrivals_) {
        left -= arrival.bytes;
        // For 100 bytes per 60000 ms, 60 arriving at 1000 and 70 at 2000 give 61000.
        if (left < bytes_)
            return std::max(window_, arrival.time + window_);
    }
    return window_;
}

} // namespace tervalo
