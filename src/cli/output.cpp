/*
 * Chooses the form in which the program reports its work and holds the helpers for writing text.
 * write_line() and write_lines() clean their text and pass it to write_raw(), which tries the
 * console first and otherwise writes UTF-8 to the C stream. verbose_line() and json_line() only
 * build strings and write nothing.
 */
#include "cli/output.h"

#include "cli/output_json.h"
#include "cli/output_lines.h"
#include "cli/output_terminal.h"
#include "cli/screen_text.h"

#include <QJsonDocument>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace tervalo::cli {

std::unique_ptr<Output> make_output(const Options& options) {
    if (options.json)
        return std::make_unique<JsonOutput>(options.quiet);
    // Standard error is tested because progress is shown there; redirecting standard output alone
    // keeps the progress display.
    if (!options.quiet && !options.no_progress && is_terminal(ConsoleStream::error))
        return std::make_unique<TerminalOutput>();
    return std::make_unique<LinesOutput>(options.quiet);
}

void write_raw(ConsoleStream stream, const QString& text) {
    if (write_to_console(stream, text))
        return;
    std::FILE* const file = stream == ConsoleStream::output ? stdout : stderr;
    const QByteArray bytes = text.toUtf8();
    // Flushing at once makes a closed pipe show up at this write. Only a failure on standard
    // output is noted; one on standard error is ignored.
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size()) &&
        std::fflush(file) == 0;
    if (!written && stream == ConsoleStream::output)
        note_output_gone();
}

void write_line(ConsoleStream stream, const QString& line) {
    write_raw(stream, terminal_safe(line) + u'\n');
}

void write_lines(ConsoleStream stream, const QString& text) {
    // Split before cleaning, because terminal_safe() would also replace the line feeds.
    QStringList lines = text.split(u'\n');
    for (QString& one : lines)
        one = terminal_safe(one);
    write_raw(stream, lines.join(u'\n') + u'\n');
}

QString verbose_line(const QString& line) {
    return u"* "_s + line;
}

QString json_line(const QJsonObject& object) {
    QString line;
    for (const QChar c : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))) {
        // The rest of the controls are escaped already, and outside strings JSON is ASCII.
        if ((c.unicode() >= 0x7f && c.unicode() <= 0x9f) || is_deceptive(c.unicode()))
            line += u"\\u%1"_s.arg(int(c.unicode()), 4, 16, QChar(u'0'));
        else
            line += c;
    }
    return line;
}

} // namespace tervalo::cli
