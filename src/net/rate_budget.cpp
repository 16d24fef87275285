/*
 * Keeps a byte balance that refills with elapsed time and may go negative, and turns the debt into
 * a wait that the caller has to carry out.
 */
#include "net/rate_budget.h"

#include <algorithm>
#include <cmath>

namespace tervalo {

RateBudget::RateBudget(qint64 bytes_per_second)
    : rate_(std::max<qint64>(bytes_per_second, 1))
    , capacity_(std::max(double(rate_) / 10.0, 1.0))
    , balance_(capacity_)
    , filled_(Clock::now()) {}

std::chrono::milliseconds RateBudget::reserve(qint64 bytes) {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - filled_).count();
    balance_ = std::min(capacity_, balance_ + seconds * double(rate_));
    filled_ = now;
    balance_ -= double(bytes);
    if (balance_ >= 0)
        return std::chrono::milliseconds(0);
    // Rounded up, so that the debt is paid when the wait ends: at 1000 bytes a second, 350 bytes
    // taken from a full bucket of 100 leave -250, a wait of 250 ms.
    return std::chrono::milliseconds(qint64(std::ceil(-balance_ * 1000.0 / double(rate_))));
}

} // namespace tervalo
