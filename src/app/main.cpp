#include "app/main_window.h"
#include "app/tasks.h"
#include "build_settings.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdlib>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const auto window = tervalo::build_main_window({
        .song_page_base = QStringLiteral(TERVALO_SONG_PAGE_BASE),
        .forum_address = QStringLiteral(TERVALO_FORUM_ADDRESS),
    });
    window->tk1->show();
    const int exit_code = app.exec();

    // Workers still running end their transfers at once; their temporary files go with them.
    // One stuck beyond the grace period must not keep the closed program alive.
    if (!tervalo::stop_workers(std::chrono::milliseconds(1500)))
        std::quick_exit(exit_code);
    return exit_code;
}
