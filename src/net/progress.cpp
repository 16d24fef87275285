/*
 * Formats byte counts and average speeds as short texts, and wraps a display callback so that it
 * is called sparingly.
 */
#include "net/progress.h"

#include <QElapsedTimer>

#include <memory>

namespace tervalo {
namespace {

// How long one progress figure stands before the next, at the least.
constexpr qint64 progress_interval_ms = 100;
constexpr qint64 first_speed_ms = 500;

} // namespace

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

QString speed_figure(qint64 received, qint64 elapsed_ms) {
    if (elapsed_ms < first_speed_ms)
        return {};
    // Multiplied before the whole-number division, so less is lost: 3000000 bytes in 1500 ms are
    // 2000000 a second, "2.0 MB/s".
    return megabytes(received * 1000 / elapsed_ms) + QStringLiteral(" MB/s");
}

QString console_speed_figure(qint64 received, qint64 elapsed_ms) {
    if (elapsed_ms < first_speed_ms)
        return {};
    const qint64 per_second = received * 1000 / elapsed_ms;
    if (per_second >= 1'000'000)
        return megabytes(per_second) + QStringLiteral(" MB/s");
    // Whole KB, rounded down: 999999 bytes a second read "976 KB/s".
    return QString::number(per_second / 1024) + QStringLiteral(" KB/s");
}

Progress throttled_progress(
    std::function<void(qint64 received, qint64 total, qint64 from, qint64 elapsed_ms)> show) {
    auto clock = std::make_shared<QElapsedTimer>();
    // One interval in the past, so that a first call at 0 ms is shown. Both values are shared
    // pointers because copies of the returned function must keep to one clock and one last time.
    auto last_shown = std::make_shared<qint64>(-progress_interval_ms);
    clock->start();
    return [show = std::move(show), clock, last_shown](qint64 received, qint64 total, qint64 from) {
        const qint64 now = clock->elapsed();
        const bool complete = total >= 0 && received >= total;
        if (now - *last_shown < progress_interval_ms && !complete)
            return;
        *last_shown = now;
        show(received, total, from, now);
    };
}

} // namespace tervalo
