// bench_save_media ADDRESS FILE: one media fetch into a file, as a download does it.
// bench_save_media --idle: the same process without the fetch, for its resident memory at rest.
#include "downloads/media.h"
#include "net/failure.h"

#include <QCoreApplication>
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
        tervalo::fetch_media_file(args[1], file.path(), file.fileName(), {}, {})
            .place_at(file.fileName());
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
