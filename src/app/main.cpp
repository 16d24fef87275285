/*
 * Runs the Qt application around one main window, built with two addresses fixed at compile time.
 */
#include "app/main_window.h"
#include "build_settings.h"
#include "system/platform.h"
#include "system/translations.h"

#include <QApplication>

namespace {

int run(int argc, char* argv[]) {
    QApplication app(argc, argv);
    tervalo::load_qt_translations();
    const auto window = tervalo::build_main_window({
        .song_page_base = QStringLiteral(TERVALO_SONG_PAGE_BASE),
        .forum_address = QStringLiteral(TERVALO_FORUM_ADDRESS),
    });
    return tervalo::run_main_window(*window);
}

} // namespace

int main(int argc, char* argv[]) {
    // run's locals, the QApplication among them, are destroyed before leave_main gets the exit
    // code.
    return tervalo::leave_main(run(argc, argv));
}
