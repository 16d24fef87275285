#pragma once

#include <QSet>
#include <QString>

#include <mutex>

// The file of --download-archive: the identity of every recording saved (recording_identity,
// the share page's host and share id), one a line, so that a later run skips them even where
// files keep no marks to tell their recordings by.
namespace tervalo::cli {

// Makes the archive at `path` when it is missing, and ends its last line when it has no line
// feed, as after editing by hand; returns what is wrong when it cannot be read or made.
QString prepare_archive(const QString& path);

// One run's view of the archive, shared by its jobs. Other processes may append to the file at
// the same time: what they added is read before each answer.
class DownloadArchive {
public:
    explicit DownloadArchive(QString path);

    // Whether `identity` is in the file, as it stands now. A Failure (cannot_write) when it can
    // no longer be read.
    bool contains(const QString& identity);

    // Appends `identity` as one line, in one write; a Failure (cannot_write) when it cannot.
    void add(const QString& identity);

private:
    void read_new_lines();

    const QString path_;
    std::mutex mutex_;
    QSet<QString> lines_;
    qint64 read_up_to_ = 0; // the end of the last whole line read
};

} // namespace tervalo::cli
