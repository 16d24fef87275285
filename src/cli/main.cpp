// tervalo-cli: the console program. It saves recordings as the window does, for scripts and
// for people who live in a terminal. All of it is in the tervalo_cli library.
#include "cli/program.h"
#include "system/platform.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

int run_program(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tervalo-cli"_s);
    return tervalo::cli::run_program(QCoreApplication::arguments());
}

} // namespace

int main(int argc, char* argv[]) {
    // The application object is gone before the process may end.
    return tervalo::leave_main(run_program(argc, argv));
}
