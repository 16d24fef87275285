// bench_responsiveness SONG_PAGE... : runs one download per song page address at once, the way
// "解析下载" starts them (each on a worker of its own, with the status line and the closing
// message box, which a DialogAnswerer closes), while a 10 ms timer ticks on the UI thread.
// Prints the largest and the 99th-percentile gap between ticks, the same for bench_bystander
// (a process that only ticks) over the same time, and the bytes saved per second.
#include "app/main_window.h"
#include "app/services.h"
#include "dialog_answerer.h"
#include "tasks/single_download.h"
#include "tick_gaps.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A stuck download ends the run instead of hanging it.
constexpr double deadline_seconds = 600;

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const QStringList pages = QCoreApplication::arguments().mid(1);
    if (pages.isEmpty()) {
        std::fprintf(stderr, "usage: bench_responsiveness SONG_PAGE...\n");
        return 2;
    }
    QTemporaryDir folder;
    DialogAnswerer dialogs;
    const auto window = tervalo::build_main_window({
        .song_page_base = u"http://127.0.0.1"_s,
        .forum_address = u"https://quillfen.example/"_s,
    });
    window->tk1->show();

    QProcess bystander;
    TickGaps ticks([&ticks, &window] {
        if (tervalo::running_workers(*window) == 0 || ticks.seconds() > deadline_seconds)
            QCoreApplication::quit();
    });
    // Starts once the window is up, so its first painting is not counted.
    QTimer::singleShot(500, [&] {
        bystander.start(QCoreApplication::applicationDirPath() + u"/bench_bystander"_s, {});
        bystander.waitForStarted();
        for (const QString& page : pages)
            window->workers.start([services = window->services, path = folder.path(),
                                   page](tervalo::TaskContext& context) {
                tervalo::TaskReport report(services, {});
                tervalo::run_task(
                    report, [&] { tervalo::download(services, report, context, path, page, {}); });
            });
        ticks.start();
    });
    QApplication::exec();
    ticks.stop();
    bystander.closeWriteChannel();
    bystander.waitForFinished(5000);

    qint64 saved = 0;
    const QFileInfoList files = QDir(folder.path()).entryInfoList(QDir::Files);
    for (const QFileInfo& file : files)
        saved += file.size();
    if (files.size() != pages.size() || ticks.empty()) {
        std::fprintf(stderr, "only %lld of %lld downloads were saved\n",
                     static_cast<long long>(files.size()), static_cast<long long>(pages.size()));
        return 1;
    }
    ticks.print("");
    std::printf(" saved_mbps=%.1f\n", double(saved) / 1e6 / ticks.seconds());
    std::printf("%s\n", bystander.readAllStandardOutput()
                            .trimmed()
                            .replace(" ", " bystander_")
                            .prepend("bystander_")
                            .constData());
    return 0;
}
