// The yardstick for Tervalo's start-up: a Qt program that shows one empty 760 × 380 window.
#include "first_shown.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QuitWhenFirstShown quit_when_shown;
    QWidget window;
    window.resize(760, 380);
    window.show();
    return QApplication::exec();
}
