// tervalo-cli: the console program. It saves recordings as the window does, for scripts and
// for people who live in a terminal.
#include "build_settings.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/terminal.h"
#include "system/platform.h"
#include "system/translations.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tervalo;

namespace {

int run(const cli::Options& options) {
    if (options.command == cli::Command::info)
        return cli::info(options);
    cli::Report report(options.json                ? cli::ReportForm::json
                       : cli::output_is_terminal() ? cli::ReportForm::terminal
                                                   : cli::ReportForm::lines);
    return options.command == cli::Command::get ? cli::get(options, report)
                                                : cli::user(options, report);
}

int run_program(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tervalo-cli"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVALO_VERSION));
    cli::prepare_console();
    // The parser's own words ("Usage:", "Unknown option") in Chinese, like the rest.
    load_qt_translations();

    const cli::Parsed parsed = cli::parse_command_line(QCoreApplication::arguments(),
                                                       QStringLiteral(TERVALO_SONG_PAGE_BASE));
    switch (parsed.action) {
    case cli::Parsed::Action::show:
        cli::write_text(stdout, parsed.text);
        return 0;
    case cli::Parsed::Action::usage_error:
        cli::write_text(stderr, parsed.text);
        return 2;
    case cli::Parsed::Action::run:
        break;
    }

    // The work runs on a worker, so that this thread stays free to hear a stop request. The
    // request ends the worker's transfer the way the window's closing does: the transfer fails
    // as stopped, which removes its temporary file, and no other begins.
    cli::catch_stop_requests();
    int exit_code = 1;
    const std::unique_ptr<QThread> worker(
        QThread::create([&exit_code, &parsed] { exit_code = run(parsed.options); }));
    bool stopping = false;
    // The signal handler may only set a flag; this looks at it often enough that a stop is
    // seen at once, as people count.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (stopping || cli::stop_signal() == 0)
            return;
        stopping = true;
        worker->requestInterruption();
        worker->quit();
    });
    QObject::connect(worker.get(), &QThread::finished, &app, &QCoreApplication::quit);
    watch.start(50);
    worker->start();
    QCoreApplication::exec();
    worker->wait();
    return stopping ? 128 + cli::stop_signal() : exit_code;
}

} // namespace

int main(int argc, char* argv[]) {
    return leave_main(run_program(argc, argv));
}
