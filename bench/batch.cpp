// bench_batch BASE COUNT FOLDER: saves BASE/batch/1.m4a ... BASE/batch/COUNT.m4a into FOLDER
// through download_all, the batch download behind "全部下载", with a window that answers the
// folder chooser with FOLDER at once.
#include "net/failure.h"
#include "tasks/batch_download.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool count_ok = false;
    const int count = args.size() == 4 ? args[2].toInt(&count_ok) : 0;
    if (!count_ok || count < 1) {
        std::fprintf(stderr, "usage: bench_batch BASE COUNT FOLDER\n");
        return 2;
    }
    QList<tervalo::ListRow> rows;
    for (int k = 1; k <= count; ++k)
        rows.append({
            .number = k,
            .recording = {.kind = tervalo::MediaKind::audio,
                          .address = args[1] + u"/batch/%1.m4a"_s.arg(k),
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
    try {
        tervalo::download_all(window, report, rows, args[3], {});
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
