/*
 * Names, finds, places and removes the partial files of broken transfers. A file name has
 * partial_file_copies numbered partial names, tried in order from 1. Which recording a file there
 * belongs to is told by the identity in its origin mark, not by its name, so open_partial_file
 * stands before each decision to continue, replace or remove one, and files of other recordings
 * are passed over.
 */
#include "downloads/partial_files.h"

#include "downloads/file_names.h"
#include "net/validators.h"
#include "pages/recording.h"

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

constexpr QLatin1StringView partial_ending(".part");

// The partial file `partial` of `folder`, open for reading, when it is a regular file whose
// mark names the recording `identity`; none otherwise.
std::optional<PartialFile> open_partial_file(const Folder& folder, const QString& partial,
                                             const QString& identity) {
    const int handle = folder.open_file(partial);
    if (handle < 0)
        return std::nullopt;
    PartialFile found{
        .file = std::make_unique<QFile>(), .size = 0, .validator = {}, .name = partial};
    // From here the QFile owns the handle and closes it when the PartialFile goes.
    if (!found.file->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    const auto mark = read_origin_mark(handle, folder.path_of(partial));
    if (!mark || recording_identity(*mark) != identity)
        return std::nullopt;
    found.size = found.file->size();
    found.validator = mark->validator.toUtf8();
    return found;
}

} // namespace

QString partial_file_name(const QString& name, int copy) {
    // For "a.mp4", copy 1 is ".a.mp4.part" and copy 2 is ".a.mp4.2.part". Only the stem is cut to
    // fit, so long names with the same start can share a partial name; the mark then tells them
    // apart.
    const QString ending =
        copy == 1 ? QString(partial_ending) : u'.' + QString::number(copy) + partial_ending;
    const QString stem = utf8_start(name, longest_file_name - 1 - ending.size());
    return u'.' + stem + ending;
}

bool is_partial_file_name(const QString& name) {
    // At least one character must stand between the leading dot and the ending: ".x.part" passes,
    // "..part" does not.
    return name.size() > 1 + partial_ending.size() && name.startsWith(u'.') &&
           name.endsWith(partial_ending, Qt::CaseInsensitive);
}

std::optional<PartialFile> find_partial_file(const Folder& folder, const QString& name,
                                             const OriginMark& mark) {
    const QString identity = recording_identity(mark);
    for (int copy = 1; copy <= partial_file_copies; ++copy) {
        auto found = open_partial_file(folder, partial_file_name(name, copy), identity);
        // A file with the right mark that is empty or lacks a usable validator does not end the
        // search; a later copy may still serve.
        if (found && found->size > 0 && is_range_validator(found->validator))
            return found;
    }
    return std::nullopt;
}

bool place_partial_file(MediaFile& media, const Folder& folder, const QString& name) {
    const QString identity = recording_identity(media.mark());
    // Replacing this recording's own partial file comes before taking a free name. Otherwise, with
    // copy 1 free and copy 2 its own, the old bytes would stay beside the new ones.
    for (int copy = 1; copy <= partial_file_copies; ++copy) {
        const QString partial = partial_file_name(name, copy);
        if (open_partial_file(folder, partial, identity).has_value()) {
            media.place_at(partial);
            return true;
        }
    }
    for (int copy = 1; copy <= partial_file_copies; ++copy) {
        if (media.place_if_free(partial_file_name(name, copy)))
            return true;
    }
    return false;
}

void remove_partial_files(const Folder& folder, const QString& name, const OriginMark& mark) {
    const QString identity = recording_identity(mark);
    // Goes through every copy without stopping at the first match, since more than one may hold
    // this recording.
    for (int copy = 1; copy <= partial_file_copies; ++copy) {
        const QString partial = partial_file_name(name, copy);
        // Closed again as the condition ends, before it is removed: Windows removes a file only
        // once no handle holds it open.
        if (open_partial_file(folder, partial, identity).has_value())
            folder.remove(partial);
    }
}

bool worth_continuing(const Failure& failure) {
    switch (failure.kind) {
    case FailureKind::unreachable:
    case FailureKind::stalled:
    case FailureKind::too_slow:
    case FailureKind::cut_off:
    case FailureKind::stopped:
        return true;
    // Any kind not listed above, one added later included, counts as not worth continuing.
    default:
        return false;
    }
}

} // namespace tervalo
