// The work of a window's worker (Workers, stopped as closing the window stops it), in
// a process of its own:
//   bench_worker download FOLDER PAGE...  reads each song page and saves its recording into
//                                        FOLDER, one after another on one worker, as a download
//                                        task does
//   bench_worker pages URL COUNT         reads the share page at URL COUNT times on one worker
//   bench_worker stop URL                saves URL on a worker, asks it to stop once 4 MiB are
//                                        in, and prints "stop_ms=..." until the worker ended
//   bench_worker stop-idle PAGE          reads PAGE on a worker, then starts a save from a local
//                                        server that never answers, so that the worker waits
//                                        with one connection idle and one kept; then the same
//   bench_worker --idle                  the same process without work, for its memory at rest
#include "downloads/media.h"
#include "net/failure.h"
#include "net/run_task.h"
#include "net/workers.h"
#include "pages/share_page.h"
#include "tasks/single_download.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const tervalo::WindowServices quiet_window{
    .set_status = [](const QString&) {},
    .show_info = [](const QString&, const QString&) {},
    .choose_folder = [] { return QString(); },
    .post_to_ui = [](const std::function<void()>& action) { action(); },
    .show_activity = [](const tervalo::ActivityLine&) {},
};

std::atomic<int> failures{0};

// The process's workers, as the window owns its own.
tervalo::Workers* workers = nullptr;

// Runs `task` on a worker and the event loop until the worker has ended. Prints "task_ms=..."
// for the task alone, the time a window that is already open waits for it.
void run_on_worker(std::function<void(tervalo::TaskContext& context)> task) {
    workers->start([task = std::move(task)](tervalo::TaskContext& context) {
        QElapsedTimer clock;
        clock.start();
        tervalo::run_task([&] { task(context); },
                          [](const tervalo::Failure& failure) {
                              std::fprintf(stderr, "%s\n", failure.what());
                              ++failures;
                          });
        std::printf("task_ms=%.1f\n", double(clock.nsecsElapsed()) / 1e6);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (workers->running() == 0)
            QCoreApplication::quit();
    });
    poll.start(1);
    QCoreApplication::exec();
}

// Asks the running worker to stop once `ready` holds, as closing the window does, and prints how
// long it took to end.
void stop_when(const std::function<bool()>& ready) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!ready())
            return;
        poll.stop();
        QElapsedTimer clock;
        clock.start();
        workers->stop();
        const bool ended = workers->wait(QDeadlineTimer(std::chrono::seconds(10)));
        std::printf("stop_ms=%.1f ended=%d\n", double(clock.nsecsElapsed()) / 1e6, ended);
        QCoreApplication::quit();
    });
    poll.start(1);
    QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    tervalo::Workers process_workers;
    workers = &process_workers;
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (mode == u"--idle"_s)
        return 0;
    if (mode == u"download"_s && args.size() >= 4) {
        const QString folder = args[2];
        const QStringList pages = args.mid(3);
        run_on_worker([folder, pages](tervalo::TaskContext& context) {
            for (const QString& page : pages) {
                tervalo::TaskReport report(quiet_window, {});
                tervalo::download(quiet_window, report, context, folder, page, {});
            }
        });
        return failures == 0 ? 0 : 1;
    }
    if (mode == u"pages"_s && args.size() == 4) {
        const QString url = args[2];
        const int count = args[3].toInt();
        run_on_worker([url, count](tervalo::TaskContext& context) {
            for (int k = 0; k < count; ++k)
                tervalo::extract_page_data(context, url, {});
        });
        return failures == 0 ? 0 : 1;
    }
    if (mode == u"stop"_s && args.size() == 3) {
        QTemporaryDir folder;
        std::atomic<qint64> received{0};
        workers->start([&, url = args[2]](tervalo::TaskContext& context) {
            tervalo::run_task(
                [&] {
                    tervalo::fetch_media_file(
                        context, url, folder.path(), u"stop.bin"_s, {}, {},
                        [&](qint64 bytes, qint64, qint64) { received = bytes; });
                },
                [](const tervalo::Failure&) {});
        });
        stop_when([&] { return received >= 4 << 20; });
        return 0;
    }
    if (mode == u"stop-idle"_s && args.size() == 3) {
        QTcpServer silent;
        silent.listen(QHostAddress::LocalHost);
        const QString silent_url = u"http://127.0.0.1:%1/never"_s.arg(silent.serverPort());
        QTemporaryDir folder;
        std::atomic<bool> waiting{false};
        workers->start([&, page = args[2]](tervalo::TaskContext& context) {
            tervalo::run_task(
                [&] {
                    tervalo::extract_page_data(context, page, {});
                    waiting = true;
                    tervalo::fetch_media_file(context, silent_url, folder.path(), u"idle.bin"_s, {},
                                              {});
                },
                [](const tervalo::Failure&) {});
        });
        // A moment for the request to be sent and the connection to fall silent.
        QElapsedTimer since_waiting;
        stop_when([&] {
            if (waiting && !since_waiting.isValid())
                since_waiting.start();
            return since_waiting.isValid() && since_waiting.elapsed() >= 200;
        });
        return 0;
    }
    std::fprintf(stderr, "usage: bench_worker download FOLDER PAGE... | pages URL COUNT | "
                         "stop URL | stop-idle PAGE | --idle\n");
    return 2;
}
