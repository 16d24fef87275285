#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// A 10 ms timer on the calling thread that notes the time between its ticks: how long the
// thread's event loop kept it waiting beyond what it asked for.
class TickGaps {
public:
    // `on_tick` runs after each tick is noted.
    explicit TickGaps(std::function<void()> on_tick = {})
        : on_tick_(std::move(on_tick)) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            gaps_.push_back(double(now - last_ns_) / 1e6);
            last_ns_ = now;
            if (on_tick_)
                on_tick_();
        });
    }

    void start() {
        clock_.start();
        timer_.start(10);
    }
    void stop() { timer_.stop(); }
    double seconds() const { return double(clock_.nsecsElapsed()) / 1e9; }
    bool empty() const { return gaps_.empty(); }

    // "PREFIXmax_gap_ms=... PREFIXp99_gap_ms=... PREFIXticks=..." without a line end.
    void print(const char* prefix) {
        std::sort(gaps_.begin(), gaps_.end());
        const double p99 = gaps_[std::min(gaps_.size() - 1, gaps_.size() * 99 / 100)];
        std::printf("%smax_gap_ms=%.2f %sp99_gap_ms=%.2f %sticks=%zu", prefix, gaps_.back(), prefix,
                    p99, prefix, gaps_.size());
    }

private:
    std::function<void()> on_tick_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    std::vector<double> gaps_;
};
