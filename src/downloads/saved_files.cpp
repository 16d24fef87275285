/*
 * Decides under which name of one folder each fetched recording ends up, and keeps what it learns
 * of those names for the rest of the run. A fetch writes through the folder held open and changes
 * no shared state; place() then picks the copy number from a Family, the record shared by the
 * recordings whose first names have the same key. That record is consulted before the disk, and
 * disk names are looked at upwards from next_unseen. saved_copy() reads and extends the same
 * record, so it must not overlap with place().
 */
#include "downloads/saved_files.h"

#include "downloads/temporary_files.h"
#include "net/web_address.h"
#include "system/file_systems.h"

#include <QFile>

namespace tervalo {
namespace {

// The folder `name` in `folder`, made when missing and opened (Folder::subfolder); a Failure
// (cannot_write) saying what stands there when it is no folder.
std::shared_ptr<const Folder> open_subfolder(const Folder& folder, const QString& name) {
    auto opened = std::make_shared<const Folder>(folder.subfolder(name));
    if (opened->is_open())
        return opened;
    // Read before the calls below, which may overwrite the system's last error.
    const int error = last_error();
    const QString path = folder.path_of(name);
    const auto cannot_write = [](const QString& detail) {
        return Failure(FailureKind::cannot_write, detail);
    };
    // Asked before the switch so that a link gets its own message, whatever kind it would be
    // reported as.
    if (folder.is_link(name))
        throw cannot_write(
            FailureDetail::tr("cannot write %1: a link stands there, and links are not followed")
                .arg(path));
    switch (folder.entry_kind_of(name)) {
    case EntryKind::file:
        throw cannot_write(
            FailureDetail::tr("cannot write %1: a file stands there, not a folder").arg(path));
    case EntryKind::other:
        throw cannot_write(
            FailureDetail::tr("cannot write %1: something that is no folder stands there (a "
                              "device, a pipe or a socket)")
                .arg(path));
    // Neither kind explains the failure by what stands there, so the system's error text is given
    // instead.
    case EntryKind::none:
    case EntryKind::folder:
        break;
    }
    throw cannot_write(FailureDetail::tr("cannot write %1: %2").arg(path, qt_error_string(error)));
}

} // namespace

// `folder` is copied, not moved: the second argument reads it too, and arguments are evaluated in
// no fixed order.
FolderFiles::FolderFiles(QString folder, NameTemplate names)
    : FolderFiles(folder, file_name_rules_of(folder), std::move(names)) {}

// The lambda refers to this constructor's own `folder`, which must stay intact: the target
// constructor moves its copy into folder_ before it calls open().
FolderFiles::FolderFiles(QString folder, FileNameRules rules, NameTemplate names)
    : FolderFiles(folder, rules, std::move(names), [&folder] { return open_folder(folder); }) {}

FolderFiles::FolderFiles(QString folder, FileNameRules rules, NameTemplate names,
                         const std::function<std::shared_ptr<const Folder>()>& open)
    : folder_(std::move(folder))
    , rules_(rules)
    , names_(std::move(names)) {
    try {
        opened_ = open();
    } catch (const Failure& failure) {
        // Kept rather than thrown, so that the object can still be built; opened() throws it at
        // each use.
        open_failure_ = failure;
        return;
    }
    remove_left_over_temporary_files(*opened_);
}

std::unique_ptr<FolderFiles> FolderFiles::in_folder(const QString& name) const {
    // opened() is called inside the lambda, so this folder's own failure is caught by the new
    // object's constructor and becomes that object's failure too.
    const QString path = folder_ + u'/' + name;
    // Not make_unique: the constructor is private.
    return std::unique_ptr<FolderFiles>(new FolderFiles(
        path, file_name_rules_of(path), names_, [&] { return open_subfolder(*opened(), name); }));
}

const std::shared_ptr<const Folder>& FolderFiles::opened() const {
    if (open_failure_)
        throw *open_failure_;
    return opened_;
}

QString FolderFiles::first_path(const Recording& recording) const {
    return path_of(recording, 1);
}

QString FolderFiles::name_of(const Recording& recording, int copy) const {
    return names_.file_name(recording, copy, rules_);
}

QString FolderFiles::path_of(const Recording& recording, int copy) const {
    return folder_ + u'/' + name_of(recording, copy);
}

MediaFile FolderFiles::fetch(TaskContext& context, const Recording& recording,
                             const TransferSettings& settings, const Progress& progress,
                             Partial partial) const {
    return fetch_body(context, recording, settings, progress, partial).settle();
}

FetchedMedia FolderFiles::fetch_body(TaskContext& context, const Recording& recording,
                                     const TransferSettings& settings, const Progress& progress,
                                     Partial partial) const {
    // Copy 1's name is passed whatever stands there; the number is settled only in place().
    return fetch_media_body(context, recording.address, opened(), name_of(recording, 1),
                            origin_of(recording), settings, progress, partial);
}

FolderFiles::Entry FolderFiles::look_at(const QString& name) const {
    // A folder that could not be opened reads as empty, so saved_copy() answers none where place()
    // throws.
    Entry entry{.kind = opened_ ? opened_->entry_kind_of(name) : EntryKind::none};
    if (entry.kind != EntryKind::file)
        return entry;
    QFile file;
    const int handle = opened_->open_file(name);
    // Changed since it was looked at, as another process renames its file over the name: kept
    // as a file whose recording cannot be told, which nothing is the same as.
    if (handle < 0 || !file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {.kind = EntryKind::file, .size = -1};
    // Either the identity or the size is filled in: a marked file is never compared by its bytes.
    if (const auto mark = read_origin_mark(file.handle(), opened_->path_of(name)))
        entry.identity = recording_identity(*mark);
    else
        entry.size = file.size();
    return entry;
}

// Folders and other entries leave no record. The first copy noted for an identity stays: with
// copies 2 and 4 of one recording, 2 is the one reused.
void FolderFiles::Family::note(int copy, const Entry& entry) {
    if (entry.kind != EntryKind::file)
        return;
    if (!entry.identity)
        unmarked.insert(entry.size, copy);
    else if (!copy_of.contains(*entry.identity))
        copy_of.insert(*entry.identity, copy);
}

FolderFiles::Family& FolderFiles::family_of(const Recording& recording) {
    // The reference holds only until another family is inserted, as QHash may move its values
    // then.
    return families_[file_name_key(name_of(recording, 1), rules_)];
}

QString FolderFiles::place(const Recording& recording, MediaFile& file) {
    // Called only to throw the stored failure before any name is looked at.
    opened();
    Family& family = family_of(recording);
    const QString identity = recording_identity(file.mark());
    const qint64 size = file.size();
    const auto taken = [&](int copy) {
        // The copy now holds a recording that is known, so it must no longer be offered as an
        // unmarked file of this size. next_unseen moves only when the copy taken is the one it
        // points at; a reused lower copy leaves it alone.
        family.unmarked.remove(size, copy);
        family.copy_of.insert(identity, copy);
        if (copy == family.next_unseen)
            ++family.next_unseen;
        return path_of(recording, copy);
    };
    const auto take = [&](int copy) {
        file.place_at(name_of(recording, copy));
        return taken(copy);
    };

    // A recording already met in this run goes back to its copy without a look at the disk.
    if (const auto known = family.copy_of.constFind(identity); known != family.copy_of.cend())
        return take(*known);
    // Equal keys stand together in a QMultiHash, so the walk ends at the first other size, and
    // bytes are read only for files as long as this one.
    for (auto it = family.unmarked.constFind(size);
         it != family.unmarked.cend() && it.key() == size; ++it) {
        if (file.same_bytes_as(name_of(recording, *it)))
            return take(*it);
    }
    // With copy 1 held by another recording and copy 2 free, copy 1 is noted, copy 2 taken and
    // next_unseen left at 3, where the next new recording of the family starts.
    for (;; ++family.next_unseen) {
        const int copy = family.next_unseen;
        const QString name = name_of(recording, copy);
        Entry entry = look_at(name);
        // Another process may take a free name first: then what it put there is looked at.
        while (entry.kind == EntryKind::none) {
            if (file.place_if_free(name))
                return taken(copy);
            entry = look_at(name);
        }
        if (entry.kind == EntryKind::other)
            return take(copy);
        // Noted before the comparison, so that a copy passed over is still known to later
        // recordings; if it is taken after all, taken() corrects the record.
        family.note(copy, entry);
        if (entry.kind == EntryKind::file &&
            (entry.identity ? *entry.identity == identity
                            : entry.size == size && file.same_bytes_as(name)))
            return take(copy);
    }
}

QString FolderFiles::save(TaskContext& context, const Recording& recording,
                          const TransferSettings& settings, const Progress& progress) {
    MediaFile file = fetch(context, recording, settings, progress);
    return place(recording, file);
}

std::optional<QString> FolderFiles::saved_copy(const Recording& recording) {
    Family& family = family_of(recording);
    const QString identity = recording_identity(origin_of(recording));
    if (const auto known = family.copy_of.constFind(identity); known != family.copy_of.cend())
        return path_of(recording, *known);
    // Only the names looked at without a gap count as seen: place() takes a link's name, so
    // one found here is looked at again there.
    bool contiguous = true;
    // Ends at the first name where nothing stands; a copy beyond such a gap is not found.
    for (int copy = family.next_unseen;; ++copy) {
        const Entry entry = look_at(name_of(recording, copy));
        if (entry.kind == EntryKind::none)
            return std::nullopt;
        contiguous = contiguous && entry.kind != EntryKind::other;
        // With another recording at copy 1, a link at 2 and this recording at 3, copy 3 is
        // returned but next_unseen stays at 2.
        if (contiguous) {
            family.note(copy, entry);
            ++family.next_unseen;
        }
        // An empty identity equals no string, so unmarked files never match here.
        if (entry.identity == identity)
            return path_of(recording, copy);
    }
}

} // namespace tervalo
