#pragma once

#include "engine/save_options.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <mutex>
#include <set>
#include <vector>

// The file of --download-archive: the identity of every recording saved (recording_identity,
// the share page's host and share id), one a line, so that a later run skips them even where
// files keep no marks to tell their recordings by.
namespace tervalo::cli {

// Makes the archive at `path` when it is missing, and ends its last line when it has no line
// feed, as after editing by hand; returns what is wrong when it cannot be read or made, or is
// anything but a regular file (a link to one is followed).
QString prepare_archive(const QString& path);

// One run's view of the archive, shared by its jobs. Other processes may append to the file at
// the same time: what they added is read before each answer.
class DownloadArchive : public SavedList {
public:
    explicit DownloadArchive(QString path);

    // Whether `identity` is in the file, as it stands now. A Failure (cannot_write) when it can
    // no longer be read.
    bool contains(const QString& identity) override;

    // Appends `identity` as one line, in one write; a Failure (cannot_write) when it cannot.
    void add(const QString& identity) override;

private:
    // A line by a 128-bit digest of it: 16 bytes whatever its length, and no two of the lines
    // an archive may hold share one in practice (one that did would skip a recording).
    using Digest = std::array<quint64, 2>;
    static Digest digest_of(QByteArrayView line);

    void read_new_lines();

    const QString path_;
    std::mutex mutex_;
    // The lines of the first reading that found any, sorted: 2,000,000 lines take 32 MB here.
    std::vector<Digest> first_lines_;
    // Those read after, which this run and other processes append: few, and a sorted vector
    // would move all that follows each one.
    std::set<Digest> later_lines_;
    qint64 read_up_to_ = 0; // the end of the last whole line read
};

} // namespace tervalo::cli
