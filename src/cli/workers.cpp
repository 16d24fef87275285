#include "cli/workers.h"

#include "downloads/temporary_files.h"
#include "net/workers.h"
#include "system/console.h"
#include "system/platform.h"

#include <QEventLoop>
#include <QTimer>

namespace tervalo::cli {

bool run_on_workers(const StopToken& stop, const std::function<void(TaskContext& context)>& work) {
    Workers workers;
    QEventLoop loop;
    // The signal handler may only set a flag; this looks at it often enough that a stop is
    // seen at once, as people count, and sees the workers end.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        // A second request will not wait for the clean stop, but leaves nothing behind.
        if (stop_requests() >= 2) {
            const auto refused = remove_temporary_files_in_use();
            end_process(128 + stop_signal());
        }
        // A request that comes once the work is done stops nothing.
        if (workers.running() == 0) {
            loop.quit();
            return;
        }
        if (stop_signal() != 0)
            stop.request();
    });
    workers.start([&work](TaskContext& context) { work(context); }, stop);
    watch.start(50);
    loop.exec();
    workers.wait();
    return stop.requested();
}

} // namespace tervalo::cli
