// Runs Tervalo's window as the program does, fills the list with the media addresses given on
// the command line, starts "全部下载" into the given folder, and closes the window once the
// run reaches the row given; prints "closing" just before. The test that starts it checks how
// the process ends.
//
// Usage: batch_close_driver FOLDER CLOSE_AT_ROW ADDRESS...

#include "app/main_window.h"
#include "dialog_answerer.h"
#include "list/download_list.h"
#include "system/platform.h"
#include "tasks/status_texts.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int run(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return 2;
    // Limits that a stalled transfer never reaches while the test waits: only the stop that
    // closing asks for ends it.
    const tervalo::TransferSettings patient{.stall_limit = std::chrono::minutes(10),
                                            .low_speed_bytes = 0};
    const auto window = tervalo::build_main_window(
        {u"http://127.0.0.1:9"_s, u"https://quillfen.example/"_s, patient});

    DialogAnswerer dialogs;
    dialogs.folder = args[1];
    const QStringList addresses = args.mid(3);
    for (int i = 0; i < addresses.size(); ++i)
        window->list->add({.kind = tervalo::MediaKind::audio,
                           .address = addresses[i],
                           .song_name = u"row"_s + QString::number(i + 1),
                           .nick = u"nick"_s});

    const QString closing_status =
        tervalo::status_text::downloading_row(args[2].toInt(), addresses.size());
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (window->download_label->text() != closing_status)
            return;
        watch.stop();
        std::puts("closing");
        std::fflush(stdout);
        window->tk1->close();
    });
    watch.start(10);
    QTimer::singleShot(0, window->download_all_button, &QPushButton::click);

    return tervalo::run_main_window(*window);
}

} // namespace

// Ends as the program ends.
int main(int argc, char* argv[]) {
    return tervalo::leave_main(run(argc, argv));
}
