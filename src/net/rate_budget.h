#pragma once

#include <QtGlobal>

#include <chrono>
#include <mutex>

namespace tervalo {

// A rate in bytes a second that every transfer holding it keeps to together, whatever threads
// they run on: a token bucket that fills at the rate and holds at most a tenth of a second of
// it, so that no burst, of a short body or after a quiet spell, goes far over the rate.
// libcurl's own limit lets a short body through at the speed of the connection.
class RateBudget {
public:
    explicit RateBudget(qint64 bytes_per_second);
    RateBudget(const RateBudget&) = delete;
    RateBudget& operator=(const RateBudget&) = delete;

    qint64 rate() const { return rate_; }

    // Spends `bytes`, going into debt when fewer are left, and returns how long until the debt
    // is paid: the bytes may be taken then, 0 when at once. Each caller waits behind the debts
    // of those before it, so the transfers share the rate as their pieces come.
    std::chrono::milliseconds reserve(qint64 bytes);

private:
    using Clock = std::chrono::steady_clock;

    const qint64 rate_;
    const double capacity_;
    std::mutex mutex_;
    double balance_;
    Clock::time_point filled_;
};

} // namespace tervalo
