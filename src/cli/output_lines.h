#pragma once

#include "cli/output.h"

#include <mutex>

namespace tervalo::cli {

// One line per saved, skipped or failed recording: the saved ones on standard output, where
// scripts read them, and everything else on standard error.
class LinesOutput : public Output {
public:
    explicit LinesOutput(bool quiet);

    void begin(int count) override;
    void started(int, const QString&) override {}
    void naming(int, const QString&) override {}
    void progress(int, qint64, qint64, qint64, qint64) override {}
    void retrying(int index, const Failure& failure, int attempt, int delay_seconds) override;
    void saved(int index, const QString& path) override;
    void skipped(int index, const QString& path) override;
    void archived(int index, const QString& archive) override;
    void failed(int index, const QString& link, const Failure& failure) override;
    void not_archived(int index, const QString& archive, const Failure& failure) override;
    void failed_outside(const QString& heading, const QString& link,
                        const Failure& failure) override;
    void note(const QString& text) override;
    void verbose(const QString& line) override;
    void finished(const Tally& tally, bool stopped) override;

protected:
    // Writes one line; called with mutex_ held.
    virtual void write(ConsoleStream stream, const QString& line);
    // "[k/N] " when the run has more than one recording.
    QString counter(int index) const;

    std::mutex mutex_;
    int count_ = 0;

private:
    const bool quiet_;
};

} // namespace tervalo::cli
