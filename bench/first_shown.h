#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

// The shared libraries mapped into this process, each counted once.
inline int libraries_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            libraries.insert(line.substr(path));
    }
    return int(libraries.size());
}

// Ends the program once its first window has been exposed and that expose handled (the first
// frame painted), printing "shown_ms=..." from the start instant that bench_launch passed in
// BENCH_START_NS and "libraries=..." loaded by then. Every start-up program uses it, so they stop
// at the same point.
class QuitWhenFirstShown : public QObject {
public:
    QuitWhenFirstShown() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* window = qobject_cast<QWindow*>(watched);
        if (!seen_ && event->type() == QEvent::Expose && window && window->isExposed()) {
            seen_ = true;
            // Queued, so the expose is painted before the clock is read.
            QTimer::singleShot(0, this, [] {
                const char* start = std::getenv("BENCH_START_NS");
                if (start) {
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    const double elapsed_ns =
                        double(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
                               std::strtoll(start, nullptr, 10));
                    std::printf("shown_ms=%.3f libraries=%d\n", elapsed_ns / 1e6,
                                libraries_loaded());
                }
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};
