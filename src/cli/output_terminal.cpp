#include "cli/output_terminal.h"

#include "cli/screen_text.h"
#include "cli/texts.h"
#include "net/progress.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

constexpr int bar_width = 20;
constexpr qint64 draw_interval_ms = 100;

QString figures_of(qint64 received, qint64 total, qint64 elapsed_ms) {
    QString figures;
    if (total > 0) {
        const int filled = int(std::min(received, total) * bar_width / total);
        figures = u"  ["_s + QString(filled, u'#') + QString(bar_width - filled, u'-') + u"]  "_s +
                  megabytes(received) + u" / "_s + megabytes(total) + u" MB  "_s +
                  QString::number(received * 100 / total) + u'%';
    } else {
        figures = u"  "_s + megabytes(received) + u" MB"_s;
    }
    if (const QString speed = speed_figure(received, elapsed_ms); !speed.isEmpty())
        figures += u"  "_s + speed;
    return figures;
}

} // namespace

TerminalOutput::TerminalOutput()
    : LinesOutput(false) {
    since_drawn_.start();
}

QString TerminalOutput::bar_line(int index, const Bar& bar, int columns) const {
    const QString head = counter(index);
    if (bar.name.isEmpty())
        return fit(head + Text::tr("正在读取分享页面…"), columns);
    const QString figures = terminal_safe(bar.figures);
    // The name gives way first, so that the figures stay in view.
    const int room = columns - columns_of(head + figures);
    return fit(head + fit(terminal_safe(bar.name), std::max(room, 8)) + figures, columns);
}

void TerminalOutput::erase() {
    if (drawn_lines_ == 0)
        return;
    // Back to the start of the first progress line, and clear from there to the end.
    QString sequence = u"\r"_s;
    if (drawn_lines_ > 1)
        sequence += u"\x1b[%1A"_s.arg(drawn_lines_ - 1);
    write_raw(ConsoleStream::error, sequence + u"\x1b[J"_s);
    drawn_lines_ = 0;
}

void TerminalOutput::draw(bool now) {
    if (!now && since_drawn_.elapsed() < draw_interval_ms)
        return;
    since_drawn_.restart();
    // One column short of the width: a line that fills it wraps on some terminals.
    const int columns = terminal_columns(ConsoleStream::error) - 1;
    QStringList lines;
    for (const auto& [index, bar] : bars_)
        lines.append(bar_line(index, bar, columns));
    erase();
    write_raw(ConsoleStream::error, lines.join(u'\n'));
    drawn_lines_ = int(lines.size());
}

void TerminalOutput::write(ConsoleStream stream, const QString& line) {
    erase();
    LinesOutput::write(stream, line);
    draw(true);
}

void TerminalOutput::started(int index, const QString&) {
    const std::lock_guard lock(mutex_);
    bars_[index] = {};
    draw(true);
}

void TerminalOutput::naming(int index, const QString& name) {
    const std::lock_guard lock(mutex_);
    bars_[index].name = name;
    draw(true);
}

void TerminalOutput::progress(int index, qint64 received, qint64 total, qint64 elapsed_ms) {
    const std::lock_guard lock(mutex_);
    bars_[index].figures = figures_of(received, total, elapsed_ms);
    draw(false);
}

void TerminalOutput::forget(int index) {
    const std::lock_guard lock(mutex_);
    bars_.erase(index);
}

void TerminalOutput::saved(int index, const QString& path) {
    forget(index);
    LinesOutput::saved(index, path);
}

void TerminalOutput::skipped(int index, const QString& path) {
    forget(index);
    LinesOutput::skipped(index, path);
}

void TerminalOutput::failed(int index, const QString& link, const Failure& failure) {
    forget(index);
    LinesOutput::failed(index, link, failure);
}

void TerminalOutput::finished(const Tally& tally, bool stopped) {
    {
        const std::lock_guard lock(mutex_);
        bars_.clear();
        erase();
    }
    LinesOutput::finished(tally, stopped);
}

} // namespace tervalo::cli
