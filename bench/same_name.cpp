// bench_same_name ADDRESS COUNT FOLDER: saves COUNT different recordings that share one name
// into FOLDER, each fetched from ADDRESS (a small body), and prints how long naming and placing
// the files took, in all and for the first and the last thousand: numbering must stay linear,
// so the last thousand must not take longer than the first.
#include "downloads/saved_files.h"
#include "net/failure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool count_ok = false;
    const int count = args.size() == 4 ? args[2].toInt(&count_ok) : 0;
    if (!count_ok || count < 1) {
        std::fprintf(stderr, "usage: bench_same_name ADDRESS COUNT FOLDER\n");
        return 2;
    }
    tervalo::FolderFiles files(args[3]);
    const int slice = std::min(1000, count);
    qint64 placing_ns = 0;
    qint64 first_ns = 0;
    qint64 last_ns = 0;
    QElapsedTimer wall;
    wall.start();
    try {
        for (int k = 1; k <= count; ++k) {
            // Different recordings, as their share pages tell, of one song by one singer.
            const tervalo::Recording recording{.kind = tervalo::MediaKind::audio,
                                               .address = args[1],
                                               .song_name = u"song"_s,
                                               .nick = u"bench"_s,
                                               .page_address =
                                                   u"https://k.example/play?s=%1"_s.arg(k)};
            tervalo::MediaFile file = files.fetch(recording, {});
            QElapsedTimer placing;
            placing.start();
            files.place(recording, file);
            const qint64 spent = placing.nsecsElapsed();
            placing_ns += spent;
            if (k <= slice)
                first_ns += spent;
            if (k > count - slice)
                last_ns += spent;
        }
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::printf("files=%d wall_s=%.2f placing_s=%.2f first_%d_ms=%.1f last_%d_ms=%.1f\n", count,
                wall.elapsed() / 1000.0, placing_ns / 1e9, slice, first_ns / 1e6, slice,
                last_ns / 1e6);
    return 0;
}
