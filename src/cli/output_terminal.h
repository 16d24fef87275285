#pragma once

#include "cli/output_lines.h"

#include <QElapsedTimer>

#include <map>

namespace tervalo::cli {

// The lines of LinesOutput, and below them on standard error, which is a terminal, one progress
// line per recording under way, redrawn in place and never wider than the terminal.
class TerminalOutput : public LinesOutput {
public:
    TerminalOutput();

    void started(int index, const QString& link) override;
    void naming(int index, const QString& name) override;
    void progress(int index, qint64 received, qint64 total, qint64 elapsed_ms) override;
    void saved(int index, const QString& path) override;
    void skipped(int index, const QString& path) override;
    void archived(int index, const QString& archive) override;
    void failed(int index, const QString& link, const Failure& failure) override;
    void finished(const Tally& tally, bool stopped) override;

private:
    struct Bar {
        QString name; // empty until the page is read
        QString figures;
    };

    void write(ConsoleStream stream, const QString& line) override;
    // Called with mutex_ held. `now` redraws at once; otherwise at most ten times a second.
    void draw(bool now);
    void erase();
    // The recording's result is told: its progress line goes.
    void forget(int index);
    QString bar_line(int index, const Bar& bar, int columns) const;

    std::map<int, Bar> bars_; // by index, in the order of the recordings
    int drawn_lines_ = 0;
    QElapsedTimer since_drawn_;
};

} // namespace tervalo::cli
