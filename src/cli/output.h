#pragma once

#include "cli/options.h"
#include "engine/save_events.h"
#include "net/failure.h"
#include "system/console.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// What the console program tells while it works, in one of three forms (terminal, lines,
// JSON). Recordings are numbered from 1 in the order given. Every function may be called from
// any thread; the results (saved, skipped, failed) come in the order of the recordings.
namespace tervalo::cli {

class Output {
public:
    virtual ~Output() = default;

    // A run of `count` recordings begins.
    virtual void begin(int count) = 0;
    // Recording `index` begins: its link is known.
    virtual void started(int index, const QString& link) = 0;
    // Its page is read; its file will be called about `name`.
    virtual void naming(int index, const QString& name) = 0;
    // Its transfer, at most about ten times a second; `from` of the bytes received were in the
    // part kept from before.
    virtual void progress(int index, qint64 received, qint64 total, qint64 from,
                          qint64 elapsed_ms) = 0;
    // It failed and is tried again in `delay_seconds`, for the `attempt`-th time.
    virtual void retrying(int index, const Failure& failure, int attempt, int delay_seconds) = 0;
    virtual void saved(int index, const QString& path) = 0;
    // Its file already holds it.
    virtual void skipped(int index, const QString& path) = 0;
    // The --download-archive file `archive` lists it as saved.
    virtual void archived(int index, const QString& archive) = 0;
    virtual void failed(int index, const QString& link, const Failure& failure) = 0;
    // It is saved, but the --download-archive file `archive` could not be told: a warning.
    virtual void not_archived(int index, const QString& archive, const Failure& failure) = 0;
    // A failure that belongs to no one recording, such as a home page that cannot be read.
    virtual void failed_outside(const QString& heading, const QString& link,
                                const Failure& failure) = 0;
    // A note for people; JSON leaves it out.
    virtual void note(const QString& text) = 0;
    // A line of -v about a transfer's steps, on standard error in every form, --quiet too.
    virtual void verbose(const QString& line) = 0;
    virtual void finished(const Tally& tally, bool stopped) = 0;
};

// The form that `options` ask for: JSON with --json; else progress lines when standard error
// is a terminal, unless --quiet or --no-progress; else plain lines.
std::unique_ptr<Output> make_output(const Options& options);

// Writes `text` as it stands and flushes it.
void write_raw(ConsoleStream stream, const QString& text);

// Writes `line` made terminal-safe, line feeds within it included, and a line feed: text from a
// page stays on the one line it is given.
void write_line(ConsoleStream stream, const QString& line);

// Writes the program's own text of several lines, each made terminal-safe, and a line feed.
void write_lines(ConsoleStream stream, const QString& text);

// A line of -v as it is printed: "* " before it, as curl marks its own.
QString verbose_line(const QString& line);

// `object` as one line of JSON with every control character escaped, and the characters that
// change how a text reads: Qt's writer leaves DEL, the C1 controls and those as they are.
QString json_line(const QJsonObject& object);

} // namespace tervalo::cli
