#pragma once

#include "system/platform.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tervalo {

// A folder held open from the moment it was chosen, so that every file made, looked at, renamed
// or removed through it is in that very folder even when its path comes to name another one
// meanwhile: a folder renamed away and a link to another put in its place. On POSIX all is done
// relative to the open folder (openat, renameat). On Windows the folder is held without
// FILE_SHARE_DELETE, which keeps it from being renamed, moved or replaced while it is held, so
// that paths through it stay right.
//
// Names are single file names in the folder. A call that fails leaves last_error() saying why.
class Folder {
public:
    Folder() = default;
    // Opens the folder at `path`. is_open() is false when nothing is there, or not a folder.
    explicit Folder(QString path);
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    bool is_open() const;
    // The path it was opened by, for messages and for the names it shows.
    const QString& path() const { return path_; }
    QString path_of(const QString& name) const { return path_ + u'/' + name; }

    // The names of its entries, "." and ".." left out.
    QStringList names() const;

    // What stands at `name`, a link not followed.
    EntryKind entry_kind_of(const QString& name) const;
    // Whether `name` is a symbolic link; on Windows any reparse point, a junction included.
    bool is_link(const QString& name) const;

    // Opens the folder `name` in this one, made first when nothing stands there, and holds it as
    // this one is held. Not open when anything else stands there: a link is never followed, nor
    // is the folder made or opened anywhere but in this one, wherever this one's path now leads.
    Folder subfolder(const QString& name) const;

    // Makes the file `name`, which must not exist (a link there is not followed), and opens it
    // for reading and writing, marked as in use for as long as it is open: on POSIX with an
    // exclusive advisory lock (flock), on Windows by its handle's sharing. Returns a C file
    // handle (the caller closes it), or -1.
    int open_new_file(const QString& name) const;

    // Opens the regular file `name` for reading; -1 when it is anything else (a link included)
    // or cannot be opened. Returns a C file handle that the caller closes.
    int open_file(const QString& name) const;

    // Renames `from` to `to` in one step, replacing the entry at `to` if it is anything but a
    // folder: a link there is replaced itself, never followed.
    bool rename_replacing(const QString& from, const QString& to) const;

    enum class Renamed { done, taken, failed };
    // Renames `from` to `to` only if nothing stands at `to`, in one step against any other
    // process doing the same: taken when something does.
    Renamed rename_if_free(const QString& from, const QString& to) const;

    // Removes the file or link `name`.
    bool remove(const QString& name) const;

    // Whether a file that remove_if_unused looks at may go: given the file, open as a C file
    // handle on POSIX (-1 on Windows), and its path.
    using Removable = std::function<bool(int handle, const QString& path)>;

    // Removes `name` if it is a regular file (not a link), last written longer than `age` ago,
    // not in use, and `removable` says it may go. In use is a file that another holds a lock
    // on: the lock of open_new_file (flock), or a record lock (fcntl, lockf) on any part of it;
    // on Windows, one that another has open. False when it stays.
    bool remove_if_unused(const QString& name, std::chrono::seconds age,
                          const Removable& removable) const;

private:
    QString path_;
#if defined(Q_OS_WIN)
    using Handle = void*; // the folder's HANDLE
    static constexpr Handle no_handle = nullptr;
#else
    using Handle = int;
    static constexpr Handle no_handle = -1;
#endif
    Handle handle_ = no_handle;
};

} // namespace tervalo
