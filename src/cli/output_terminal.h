#pragma once

#include "cli/output_lines.h"

#include <QElapsedTimer>

#include <map>
#include <optional>

namespace tervalo::cli {

// What a progress line tells of a transfer.
struct Figures {
    qint64 received = 0;
    qint64 total = -1; // -1 while unknown
    QString speed;     // empty while unknown
    QString left;      // the time left ("剩余 1:23"); empty while unknown
};

// The figures of a transfer that has `received` of `total` bytes, `from` of them kept from before
// it began `elapsed_ms` ago: its speed and the time left are those of this transfer's own bytes.
Figures figures_of(qint64 received, qint64 total, qint64 from, qint64 elapsed_ms);

// One progress line of at most `columns`: `head` (the counter), the recording's `name` (empty
// while its page is read), a bar and the figures. When the line is too narrow the name gives
// way first, then the bar; the figures stay, the time left last among them.
QString progress_line(const QString& head, const QString& name, const Figures& figures,
                      int columns);

// The lines of LinesOutput, and below them on standard error, which is a terminal, one progress
// line per recording under way, redrawn in place and never wider than the terminal.
class TerminalOutput : public LinesOutput {
public:
    TerminalOutput();

    void started(int index, const QString& link) override;
    void naming(int index, const QString& name) override;
    void progress(int index, qint64 received, qint64 total, qint64 from,
                  qint64 elapsed_ms) override;
    void saved(int index, const QString& path) override;
    void skipped(int index, const QString& path) override;
    void archived(int index, const QString& archive) override;
    void failed(int index, const QString& link, const Failure& failure) override;
    void finished(const Tally& tally, bool stopped) override;

private:
    struct Bar {
        QString name; // empty until the page is read
        std::optional<Figures> figures;
    };

    void write(ConsoleStream stream, const QString& line) override;
    // Called with mutex_ held. `now` redraws at once; otherwise at most ten times a second.
    void draw(bool now);
    void erase();
    // The recording's result is told: its progress line goes.
    void forget(int index);

    std::map<int, Bar> bars_; // by index, in the order of the recordings
    int drawn_lines_ = 0;
    bool held_ = false; // no drawing, not even at once, until draw_interval_ms have passed
    QElapsedTimer since_drawn_;
};

} // namespace tervalo::cli
