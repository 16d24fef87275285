// bench_batch [--jobs N] BASE COUNT FOLDER: saves BASE/1.m4a ... BASE/COUNT.m4a into FOLDER
// through download_all, the batch download behind "全部下载", N rows at once (1 unless given),
// with a window that answers the folder chooser with FOLDER at once.
//
// bench_batch --one-name ADDRESS COUNT FOLDER: saves COUNT different recordings that share one
// name into FOLDER, each fetched from ADDRESS (a small body), and prints how long naming and
// placing the files took, in all and for the first and the last thousand: numbering must stay
// linear, so the last thousand must not take longer than the first.
#include "downloads/saved_files.h"
#include "net/failure.h"
#include "net/workers.h"
#include "tasks/batch_download.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void batch(const QString& base, int count, const QString& folder, int jobs) {
    QList<tervalo::ListRow> rows;
    for (int k = 1; k <= count; ++k)
        rows.append({
            .number = k,
            .recording = {.kind = tervalo::MediaKind::audio,
                          .address = base + u"/%1.m4a"_s.arg(k),
                          .song_name = u"song%1"_s.arg(k),
                          .nick = u"bench"_s},
        });
    const tervalo::WindowServices window{
        .set_status = [](const QString&) {},
        .show_info = [](const QString&, const QString&) {},
        .choose_folder = [] { return QString(); },
        .post_to_ui = [](const std::function<void()>& action) { action(); },
        .show_activity = [](const tervalo::ActivityLine&) {},
    };
    tervalo::TaskReport report(window, {});
    tervalo::Workers workers;
    tervalo::TaskContext context(workers);
    tervalo::download_all(window, report, context, rows, folder, {},
                          [](int, const tervalo::RowMark&) {}, {.jobs = jobs});
}

void one_name(const QString& address, int count, const QString& folder) {
    tervalo::FolderFiles files(folder);
    tervalo::Workers workers;
    tervalo::TaskContext context(workers);
    const int slice = std::min(1000, count);
    qint64 placing_ns = 0;
    qint64 first_ns = 0;
    qint64 last_ns = 0;
    QElapsedTimer wall;
    wall.start();
    for (int k = 1; k <= count; ++k) {
        // Different recordings, as their share pages tell, of one song by one singer.
        const tervalo::Recording recording{
            .kind = tervalo::MediaKind::audio,
            .address = address,
            .song_name = u"song"_s,
            .nick = u"bench"_s,
            .page_address = u"https://k.example/play?s=%1"_s.arg(k),
        };
        tervalo::MediaFile file = files.fetch(context, recording, {});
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
    std::printf("files=%d wall_s=%.2f placing_s=%.2f first_%d_ms=%.1f last_%d_ms=%.1f\n", count,
                double(wall.elapsed()) / 1000.0, double(placing_ns) / 1e9, slice,
                double(first_ns) / 1e6, slice, double(last_ns) / 1e6);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const bool named_once = args.size() > 1 && args[1] == u"--one-name"_s;
    if (named_once)
        args.removeAt(1);
    int jobs = 1;
    if (args.size() > 2 && args[1] == u"--jobs"_s) {
        jobs = std::max(1, args[2].toInt());
        args.remove(1, 2);
    }
    bool count_ok = false;
    const int count = args.size() == 4 ? args[2].toInt(&count_ok) : 0;
    if (!count_ok || count < 1) {
        std::fprintf(stderr, "usage: bench_batch [--one-name | --jobs N] BASE COUNT FOLDER\n");
        return 2;
    }
    try {
        if (named_once)
            one_name(args[1], count, args[3]);
        else
            batch(args[1], count, args[3], jobs);
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
