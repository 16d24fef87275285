#pragma once

#include "downloads/media.h"
#include "net/failure.h"
#include "system/folder.h"
#include "system/origin_mark.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

// The bytes of a recording whose transfer broke, kept to be continued when asked (-c):
// ".<name>.part" beside the file it is to become, marked with its origin and with the validator
// of the answer its bytes came from. Where the file system keeps no marks (FAT, exFAT), none is
// kept: without its validator the rest could not be asked for without the risk of joining two
// versions of the body.
//
// A partial file is only ever one whose mark names the same recording (recording_identity): a
// file of that name without it, the user's own or another recording's partial file of the same
// name, is neither continued nor replaced nor removed. The partial file then takes
// ".<name>.2.part", ".<name>.3.part" and so on, up to partial_file_copies names, so that the
// recordings of one name keep one partial file each.
namespace tervalo {

// How many names a partial file of one name may take.
constexpr int partial_file_copies = 10;

// The name of the partial file for the file `name`, by its `copy` (1 to partial_file_copies):
// the part of `name` that does not fit is left out.
QString partial_file_name(const QString& name, int copy = 1);

// Whether `name` is of the partial files' pattern: "." + something + ".part", the case aside, as a
// file system that folds case takes it.
bool is_partial_file_name(const QString& name);

// A partial file found to continue, open for reading.
struct PartialFile {
    std::unique_ptr<QFile> file;
    qint64 size = 0;
    QByteArray validator;
    QString name; // in its folder
};

// The partial file of `folder` for the file `name` that holds the same recording as `mark`, when
// it is a regular file of one byte or more whose mark names a validator that If-Range can take
// (is_range_validator); none otherwise.
std::optional<PartialFile> find_partial_file(const Folder& folder, const QString& name,
                                             const OriginMark& mark);

// Gives `media` the name of a partial file for `name` in `folder`, its own folder: one where a
// partial file of the same recording as its mark stands, replaced, else the first where nothing
// stands. False when other files stand at every such name; a Failure (cannot_write) when the
// name cannot be given.
bool place_partial_file(MediaFile& media, const Folder& folder, const QString& name);

// Removes the partial files of `folder` for `name` that hold the same recording as `mark`, and
// nothing else.
void remove_partial_files(const Folder& folder, const QString& name, const OriginMark& mark);

// Whether `failure` is that of a transfer that broke on the way (cut off, stalled, too slow,
// stopped, no longer reachable), whose bytes are worth keeping, rather than an answer that is
// no recording or a file that cannot be written.
bool worth_continuing(const Failure& failure);

} // namespace tervalo
