// Tervalo's own start-up, as main runs it, ending at the first frame of the main window.
#include "app/main_window.h"
#include "first_shown.h"
#include "system/translations.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QuitWhenFirstShown quit_when_shown;
    tervalo::load_qt_translations();
    const auto window = tervalo::build_main_window({
        .song_page_base = u"http://127.0.0.1"_s,
        .forum_address = u"https://quillfen.example/"_s,
    });
    return tervalo::run_main_window(*window);
}
