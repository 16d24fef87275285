// bench_save_media ADDRESS FILE: one media fetch into a file, as a download does it. Prints
// "tail_ms=...": the time from the body's last byte to the file having its name, which is the
// sync to disk, the mark and the rename.
// bench_save_media --idle: the same process without the fetch, for its resident memory at rest.
#include "downloads/media.h"
#include "net/failure.h"
#include "net/workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2 && args[1] == u"--idle"_s)
        return 0;
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_save_media ADDRESS FILE | --idle\n");
        return 2;
    }
    try {
        const QFileInfo file(args[2]);
        QElapsedTimer since_last_byte;
        const auto progress = [&](qint64 received, qint64 total, qint64) {
            if (received == total)
                since_last_byte.start();
        };
        tervalo::Workers workers;
        tervalo::TaskContext context(workers);
        tervalo::fetch_media_file(context, args[1], file.path(), file.fileName(), {}, {}, progress)
            .place_at(file.fileName());
        std::printf("tail_ms=%.3f\n", since_last_byte.nsecsElapsed() / 1e6);
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
