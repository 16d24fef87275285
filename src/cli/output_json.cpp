/*
 * Turns the events of a run into JSON objects for a reading program. Nearly each event builds its
 * object and hands it to write, which takes the mutex, applies the quiet setting and prints one
 * line to standard output. The exception is verbose, which sends plain text to standard error, so
 * the JSON stream holds nothing else. begin has to come before started, which reports the count
 * stored there.
 */
#include "cli/output_json.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// Shared by failed and failed_outside. It holds no index, because only failed has one to add.
QJsonObject failure_fields(const QString& link, const Failure& failure) {
    return {{u"event"_s, u"failed"_s},
            {u"link"_s, link},
            {u"kind"_s, failure_kind_name(failure.kind)},
            {u"sentence"_s, failure_sentence(failure)},
            {u"message"_s, failure.message()}};
}

// A relative path is resolved against the current directory, so the reader need not know where the
// program ran.
QString absolute(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

JsonOutput::JsonOutput(bool quiet)
    : quiet_(quiet) {}

void JsonOutput::write(bool failure, const QJsonObject& object) {
    const std::lock_guard lock(mutex_);
    // Failures pass even when quiet. The newline goes out in the same call as the object, under
    // the lock, so lines from different threads don't mix.
    if (failure || !quiet_)
        write_raw(ConsoleStream::output, json_line(object) + u'\n');
}

void JsonOutput::begin(int count) {
    const std::lock_guard lock(mutex_);
    count_ = count;
}

void JsonOutput::started(int index, const QString& link) {
    write(
        false,
        {{u"event"_s, u"started"_s}, {u"index"_s, index}, {u"count"_s, count_}, {u"link"_s, link}});
}

void JsonOutput::progress(int index, qint64 received, qint64 total, qint64, qint64) {
    write(false, {{u"event"_s, u"progress"_s},
                  {u"index"_s, index},
                  {u"received"_s, received},
                  {u"total"_s, total}});
}

void JsonOutput::retrying(int index, const Failure& failure, int attempt, int delay_seconds) {
    write(false, {{u"event"_s, u"retrying"_s},
                  {u"index"_s, index},
                  {u"attempt"_s, attempt},
                  {u"delay"_s, delay_seconds},
                  {u"kind"_s, failure_kind_name(failure.kind)},
                  {u"message"_s, failure.message()}});
}

void JsonOutput::saved(int index, const QString& path) {
    // The size is read from disk at this moment, so the file must already be in its final place.
    write(false, {{u"event"_s, u"saved"_s},
                  {u"index"_s, index},
                  {u"path"_s, absolute(path)},
                  {u"size"_s, QFileInfo(path).size()}});
}

void JsonOutput::skipped(int index, const QString& path) {
    write(false, {{u"event"_s, u"skipped"_s}, {u"index"_s, index}, {u"path"_s, absolute(path)}});
}

void JsonOutput::archived(int index, const QString& archive) {
    // Shares the "skipped" event with skipped; a reader tells them apart by the key, "archive"
    // here and "path" there.
    write(false,
          {{u"event"_s, u"skipped"_s}, {u"index"_s, index}, {u"archive"_s, absolute(archive)}});
}

void JsonOutput::failed(int index, const QString& link, const Failure& failure) {
    QJsonObject object = failure_fields(link, failure);
    object.insert(u"index"_s, index);
    write(true, object);
}

void JsonOutput::not_archived(int index, const QString& archive, const Failure& failure) {
    // Passed as a failure so that quiet doesn't hide it, though the event itself is called a
    // warning.
    write(true, {{u"event"_s, u"warning"_s},
                 {u"index"_s, index},
                 {u"archive"_s, absolute(archive)},
                 {u"message"_s, failure.message()}});
}

void JsonOutput::failed_outside(const QString&, const QString& link, const Failure& failure) {
    write(true, failure_fields(link, failure));
}

void JsonOutput::verbose(const QString& line) {
    // Locks for itself because it bypasses write. Calling write from here would lock the same
    // non-recursive mutex twice.
    const std::lock_guard lock(mutex_);
    write_line(ConsoleStream::error, verbose_line(line));
}

void JsonOutput::finished(const Tally& tally, bool stopped) {
    write(false, {{u"event"_s, u"finished"_s},
                  {u"saved"_s, tally.saved},
                  {u"skipped"_s, tally.skipped},
                  {u"failed"_s, tally.failed},
                  {u"stopped"_s, stopped}});
}

} // namespace tervalo::cli
