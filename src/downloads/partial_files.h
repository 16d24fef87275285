#pragma once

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
namespace tervalo {

// The partial file's name for the file `name`: the part of `name` that does not fit is left out.
QString partial_file_name(const QString& name);

// Whether `name` is of the partial files' pattern: "." + something + ".part", the case aside, as a
// file system that folds case takes it.
bool is_partial_file_name(const QString& name);

// A partial file found to continue, open for reading.
struct PartialFile {
    std::unique_ptr<QFile> file;
    qint64 size = 0;
    QByteArray validator;
};

// The partial file of `folder` for the file `name`, when it is a regular file of one byte or
// more whose mark names a validator and the same recording as `mark` (recording_identity); none
// otherwise.
std::optional<PartialFile> find_partial_file(const Folder& folder, const QString& name,
                                             const OriginMark& mark);

// Whether `failure` is that of a transfer that broke on the way (cut off, stalled, too slow,
// stopped, no longer reachable), whose bytes are worth keeping, rather than an answer that is
// no recording or a file that cannot be written.
bool worth_continuing(const Failure& failure);

} // namespace tervalo
