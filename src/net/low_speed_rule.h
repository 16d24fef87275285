#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>

namespace tervalo {

// The rule that a transfer receives at least `bytes` in every stretch of `window`, whichever
// moment that stretch starts at, from the start of the transfer on. Times are milliseconds since
// that start.
class LowSpeedRule {
public:
    LowSpeedRule(qint64 bytes, std::chrono::milliseconds window)
        : bytes_(bytes)
        , window_(window.count()) {}

    // Whether there is a rule at all: 0 bytes or an empty window turns it off.
    bool on() const { return bytes_ > 0 && window_ > 0; }

    void arrived(qint64 bytes, qint64 now);
    // Whether the window that ends at `now` holds less than the rule asks.
    bool broken(qint64 now) const;
    // The first moment at which the rule is broken unless more arrives: when the window has run
    // since the start, or when enough of what arrived has left the window.
    qint64 next_check() const;

private:
    struct Arrival {
        qint64 time;
        qint64 bytes;
    };

    const qint64 bytes_;
    const qint64 window_;
    // The latest arrivals, no more of them than it takes to hold `bytes_`: an older one leaves
    // the window before any of these, and so cannot change the verdict.
    std::deque<Arrival> arrivals_;
    qint64 held_ = 0;
};

} // namespace tervalo
