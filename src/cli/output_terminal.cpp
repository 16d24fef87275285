#include "cli/output_terminal.h"

#include "cli/screen_text.h"
#include "cli/texts.h"
#include "net/progress.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

constexpr int bar_width = 20;
constexpr int narrow_bar_width = 10;
// Fewer columns of a name than this tell nothing: the name goes instead.
constexpr int least_name_columns = 8;
constexpr qint64 draw_interval_ms = 100;

// "1:05", or "2:03:07" from an hour on.
QString duration_text(qint64 seconds) {
    const QString mm_ss =
        u"%1:%2"_s.arg(seconds / 60 % 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
    if (seconds < 3600)
        return QString::number(seconds / 60) + mm_ss.mid(2);
    return QString::number(seconds / 3600) + u':' + mm_ss;
}

QString bar_of(const Figures& figures, int width) {
    const int filled = int(std::min(figures.received, figures.total) * width / figures.total);
    return u'[' + QString(filled, u'#') + QString(width - filled, u'-') + u']';
}

QString figures_text(const Figures& figures, bool with_time_left) {
    QStringList parts;
    if (figures.total > 0)
        parts << megabytes(figures.received) + u" / "_s + megabytes(figures.total) + u" MB"_s
              << QString::number(figures.received * 100 / figures.total) + u'%';
    else
        parts << megabytes(figures.received) + u" MB"_s;
    if (!figures.speed.isEmpty())
        parts << figures.speed;
    if (with_time_left && !figures.left.isEmpty())
        parts << figures.left;
    return parts.join(u"  "_s);
}

} // namespace

Figures figures_of(qint64 received, qint64 total, qint64 from, qint64 elapsed_ms) {
    const qint64 arrived = received - from;
    Figures figures{received, total, console_speed_figure(arrived, elapsed_ms), {}};
    if (total > 0 && arrived > 0 && received < total && !figures.speed.isEmpty()) {
        const double seconds =
            double(total - received) * double(elapsed_ms) / double(arrived) / 1000.0;
        figures.left = Text::tr("剩余 %1").arg(duration_text(qint64(std::ceil(seconds))));
    }
    return figures;
}

QString progress_line(const QString& head, const QString& name, const Figures& figures,
                      int columns) {
    const QString safe_name = terminal_safe(name);
    const QString all_figures = figures_text(figures, true);
    QList<int> bars{0};
    if (figures.total > 0)
        bars = {bar_width, narrow_bar_width, 0};
    // The name, shortened to the room left beside the bar, while it keeps a few columns; the bar
    // may narrow for it, but not go.
    for (const int bar : bars) {
        if (bar == 0 && bars.size() > 1)
            break;
        const QString tail =
            (bar > 0 ? u"  "_s + bar_of(figures, bar) : QString()) + u"  "_s + all_figures;
        const int room = columns - columns_of(head) - columns_of(tail);
        if (!safe_name.isEmpty() && room >= std::min(columns_of(safe_name), least_name_columns))
            return head + fit(safe_name, room) + tail;
    }
    // Then the name goes, and the bar narrows and goes.
    for (const int bar : bars) {
        const QString line =
            head + (bar > 0 ? bar_of(figures, bar) + u"  "_s : QString()) + all_figures;
        if (columns_of(line) <= columns)
            return line;
    }
    return fit(head + figures_text(figures, false), columns);
}

TerminalOutput::TerminalOutput()
    : LinesOutput(false) {
    since_drawn_.start();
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
    if ((!now || held_) && since_drawn_.elapsed() < draw_interval_ms)
        return;
    held_ = false;
    since_drawn_.restart();
    // One column short of the width: a line that fills it wraps on some terminals.
    const int columns = terminal_columns(ConsoleStream::error) - 1;
    QStringList lines;
    for (const auto& [index, bar] : bars_) {
        if (bar.name.isEmpty())
            lines.append(fit(counter(index) + Text::tr("正在读取分享页面…"), columns));
        else if (!bar.figures)
            lines.append(fit(counter(index) + terminal_safe(bar.name), columns));
        else
            lines.append(progress_line(counter(index), bar.name, *bar.figures, columns));
    }
    erase();
    write_raw(ConsoleStream::error, lines.join(u'\n'));
    drawn_lines_ = int(lines.size());
}

void TerminalOutput::write(ConsoleStream stream, const QString& line) {
    erase();
    LinesOutput::write(stream, line);
    // A result on standard output that is not this terminal reaches it, if at all, through
    // another program (`| tee`, `| cat`), later than this program's own writes: progress lines
    // drawn again at once would run into it. They wait a moment, for that program to show it.
    if (stream == ConsoleStream::output && !is_terminal(ConsoleStream::output)) {
        since_drawn_.restart();
        held_ = true;
        return;
    }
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

void TerminalOutput::progress(int index, qint64 received, qint64 total, qint64 from,
                              qint64 elapsed_ms) {
    const std::lock_guard lock(mutex_);
    bars_[index].figures = figures_of(received, total, from, elapsed_ms);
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

void TerminalOutput::archived(int index, const QString& archive) {
    forget(index);
    LinesOutput::archived(index, archive);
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
