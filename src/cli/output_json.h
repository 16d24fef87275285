/*
 * Declares the output form that reports a run as JSON lines. The overrides shape the objects,
 * while the private write does the locking, filtering and printing.
 */
#pragma once

#include "cli/output.h"

#include <mutex>

namespace tervalo::cli {

// Every event as one JSON object a line on standard output, for scripts.
class JsonOutput : public Output {
public:
    // `quiet`: the failures alone.
    explicit JsonOutput(bool quiet);

    void begin(int count) override;
    void started(int index, const QString& link) override;
    // Has no JSON event: a reader first learns the file's name from the path in "saved" or
    // "skipped".
    void naming(int, const QString&) override {}
    void progress(int index, qint64 received, qint64 total, qint64 from,
                  qint64 elapsed_ms) override;
    void retrying(int index, const Failure& failure, int attempt, int delay_seconds) override;
    void saved(int index, const QString& path) override;
    void skipped(int index, const QString& path) override;
    void archived(int index, const QString& archive) override;
    void failed(int index, const QString& link, const Failure& failure) override;
    void not_archived(int index, const QString& archive, const Failure& failure) override;
    void failed_outside(const QString& heading, const QString& link,
                        const Failure& failure) override;
    void note(const QString&) override {}
    void verbose(const QString& line) override;
    void finished(const Tally& tally, bool stopped) override;

private:
    // Takes mutex_ itself, so callers must not hold it. `failure` marks an object that is printed
    // even when quiet_ is set.
    void write(bool failure, const QJsonObject& object);

    std::mutex mutex_;
    const bool quiet_;
    // Set by begin and repeated in each "started" event; 0 until then.
    int count_ = 0;
};

} // namespace tervalo::cli
