#include "cli/workers.h"

#include "downloads/temporary_files.h"
#include "system/console.h"
#include "system/platform.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

namespace tervalo::cli {

bool run_on_workers(int threads, const std::function<void()>& work) {
    std::vector<std::unique_ptr<QThread>> workers;
    QEventLoop loop;
    int running = threads;
    for (int k = 0; k < threads; ++k) {
        workers.emplace_back(QThread::create(work));
        QObject::connect(workers.back().get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    }
    bool stopping = false;
    // The signal handler may only set a flag; this looks at it often enough that a stop is
    // seen at once, as people count.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        // A second request will not wait for the clean stop, but leaves nothing behind.
        if (stop_requests() >= 2) {
            remove_temporary_files_in_use();
            end_process(128 + stop_signal());
        }
        if (stopping || stop_signal() == 0)
            return;
        stopping = true;
        for (const auto& worker : workers)
            worker->requestInterruption();
    });
    watch.start(50);
    for (const auto& worker : workers)
        worker->start();
    if (running > 0)
        loop.exec();
    for (const auto& worker : workers)
        worker->wait();
    return stopping;
}

bool asked_to_stop() {
    return QThread::currentThread()->isInterruptionRequested();
}

} // namespace tervalo::cli
