// tervalo-cli-docs: writes tervalo-cli's manual page or a shell's completions into a file, for the
// build to install: `tervalo-cli-docs man|bash|zsh|fish FILE`.
#include "build_settings.h"
#include "cli/manual.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

// Exits with 0 when the file is written, 1 when it cannot be, and 2 when the first argument names
// no known text. A missing first argument reads as an empty string through value(), so it ends in
// the usage line too.
int main(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString base = QStringLiteral(TERVALO_SONG_PAGE_BASE);
    const QString which = arguments.value(1);
    QString text;
    if (which == u"man"_s)
        text = tervalo::cli::manual_page(base);
    else if (which == u"bash"_s)
        text = tervalo::cli::bash_completion(base);
    else if (which == u"zsh"_s)
        text = tervalo::cli::zsh_completion(base);
    else if (which == u"fish"_s)
        text = tervalo::cli::fish_completion(base);
    else {
        std::fputs("usage: tervalo-cli-docs man|bash|zsh|fish FILE\n", stderr);
        return 2;
    }
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failed write leaves
    // an earlier file as it was.
    QSaveFile file(arguments.value(2));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        std::fputs(qPrintable(file.errorString() + u'\n'), stderr);
        return 1;
    }
    return 0;
}
