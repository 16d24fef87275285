#include "system/folder.h"

#include <QDir>
#include <QFile>

#include <utility>

#if defined(Q_OS_WIN)
#include <qt_windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tervalo {
namespace {

#if defined(Q_OS_WIN)

HANDLE folder_handle(void* handle) {
    return static_cast<HANDLE>(handle);
}

// Opens the folder at `path` to be held (see Folder); nullptr when it is no folder. Unless
// `follow_link`, a link or junction at `path` is opened itself, and so refused.
HANDLE held_folder(const QString& path, bool follow_link) {
    // Reading rights, not only attributes: only a handle that asks for data takes part in the
    // sharing checks, and it is the missing FILE_SHARE_DELETE that keeps the folder in place.
    const HANDLE handle = CreateFileW(
        win32_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!follow_link && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(handle);
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    return handle;
}

// Whether the entry that `file` is open on was last written more than `age` ago.
bool written_before(HANDLE file, std::chrono::seconds age) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return false;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& time) {
        return qint64(quint64(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    };
    // FILETIME counts 100 ns.
    return ticks(now) - ticks(information.ftLastWriteTime) > qint64(age.count()) * 10'000'000;
}
#else
QByteArray native_name(const QString& name) {
    return QFile::encodeName(name);
}

// The status of `name` in `folder`, a link not followed; false when nothing is there.
bool status_of(int folder, const QString& name, struct stat& status) {
    return ::fstatat(folder, native_name(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the regular file `name` for reading, never a link, nor a device or pipe (whose opening
// alone may do something).
int open_regular(int folder, const QString& name) {
    return open_regular_at(folder, native_name(name).constData(), O_RDONLY | O_NOFOLLOW);
}

// The last resort of rename_if_free, for file systems that take neither a rename that refuses
// to replace nor a second link (FAT and exFAT through FUSE): the name is taken by making an
// empty file there, which only one can do, and the file is then renamed over that empty one.
// Another process that looks at the name meanwhile sees an empty file, which is no recording.
Folder::Renamed rename_by_reservation(int folder, const QByteArray& from, const QByteArray& to) {
    const int reserved = ::openat(folder, to.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (reserved < 0)
        return errno == EEXIST ? Folder::Renamed::taken : Folder::Renamed::failed;
    ::close(reserved);
    if (::renameat(folder, from.constData(), folder, to.constData()) == 0)
        return Folder::Renamed::done;
    const int error = errno;
    ::unlinkat(folder, to.constData(), 0);
    errno = error;
    return Folder::Renamed::failed;
}

// Whether the refusal of a link says only that this file system makes none.
bool links_unsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Whether another holds a record lock (fcntl, lockf) on any part of the open file `file`, or it
// cannot be told. Record locks are apart from flock's.
bool record_locked(int file) {
    struct flock lock {};
    // A write lock over the whole file: it conflicts with a lock of either kind anywhere in it.
    const auto whole_file = [&lock] {
        lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
    };
#if defined(F_OFD_GETLK)
    // Asked for an open file of its own, the lock conflicts with this process's record locks too,
    // which F_GETLK leaves out.
    whole_file();
    if (::fcntl(file, F_OFD_GETLK, &lock) == 0)
        return lock.l_type != F_UNLCK;
#endif
    whole_file();
    return ::fcntl(file, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}
#endif

} // namespace

Folder::Folder(QString path)
    : path_(std::move(path)) {
#if defined(Q_OS_WIN)
    if (const HANDLE handle = held_folder(path_, true))
        handle_ = handle;
#else
    handle_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_))
    , handle_(std::exchange(other.handle_, no_handle)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(handle_, other.handle_);
    return *this;
}

Folder::~Folder() {
    if (!is_open())
        return;
#if defined(Q_OS_WIN)
    CloseHandle(folder_handle(handle_));
#else
    ::close(handle_);
#endif
}

bool Folder::is_open() const {
    return handle_ != no_handle;
}

#if defined(Q_OS_WIN)

QStringList Folder::names() const {
    QStringList names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(win32_path(path_of(QStringLiteral("*"))).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != u"." && name != u"..")
            names.append(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

EntryKind Folder::entry_kind_of(const QString& name) const {
    return entry_kind(path_of(name));
}

bool Folder::is_link(const QString& name) const {
    const DWORD attributes = GetFileAttributesW(win32_path(path_of(name)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Folder Folder::subfolder(const QString& name) const {
    // By its path: this folder is held in place, and with it what is in it.
    Folder folder;
    folder.path_ = path_of(name);
    // One that another made meanwhile does as well; a link there is no folder made.
    if (!CreateDirectoryW(win32_path(folder.path_).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return folder;
    if (const HANDLE handle = held_folder(folder.path_, false))
        folder.handle_ = handle;
    return folder;
}

int Folder::open_new_file(const QString& name) const {
    // Others may read it and rename or remove it, as on POSIX, but not write to it. An open
    // that wants it alone (remove_if_unused) fails while this handle is open.
    const HANDLE file = CreateFileW(win32_path(path_of(name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    const int handle = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (handle < 0)
        CloseHandle(file);
    return handle;
}

int Folder::open_file(const QString& name) const {
    if (entry_kind_of(name) != EntryKind::file)
        return -1;
    const HANDLE file = CreateFileW(win32_path(path_of(name)).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    const int handle = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
    if (handle < 0)
        CloseHandle(file);
    return handle;
}

bool Folder::rename_replacing(const QString& from, const QString& to) const {
    return MoveFileExW(win32_path(path_of(from)).c_str(), win32_path(path_of(to)).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

Folder::Renamed Folder::rename_if_free(const QString& from, const QString& to) const {
    if (MoveFileExW(win32_path(path_of(from)).c_str(), win32_path(path_of(to)).c_str(),
                    MOVEFILE_WRITE_THROUGH))
        return Renamed::done;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Renamed::taken
                                                                       : Renamed::failed;
}

bool Folder::remove(const QString& name) const {
    return DeleteFileW(win32_path(path_of(name)).c_str()) != 0;
}

bool Folder::remove_if_unused(const QString& name, std::chrono::seconds age,
                              const Removable& removable) const {
    // Sharing nothing: refused while any other handle has the file open.
    const HANDLE file =
        CreateFileW(win32_path(path_of(name)).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool removed =
        written_before(file, age) && removable(-1, path_of(name)) &&
        SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(file);
    return removed;
}

#else

QStringList Folder::names() const {
    QStringList names;
    // A handle of its own, so that reading the entries starts at the first.
    const int listing = ::openat(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            names.append(name);
    }
    ::closedir(entries);
    return names;
}

EntryKind Folder::entry_kind_of(const QString& name) const {
    struct stat status {};
    if (!status_of(handle_, name, status))
        return EntryKind::none;
    if (S_ISREG(status.st_mode))
        return EntryKind::file;
    return S_ISDIR(status.st_mode) ? EntryKind::folder : EntryKind::other;
}

bool Folder::is_link(const QString& name) const {
    struct stat status {};
    return status_of(handle_, name, status) && S_ISLNK(status.st_mode);
}

Folder Folder::subfolder(const QString& name) const {
    Folder folder;
    folder.path_ = path_of(name);
    const QByteArray native = native_name(name);
    // One that another made meanwhile does as well; a link there is no folder made.
    if (::mkdirat(handle_, native.constData(), 0777) != 0 && errno != EEXIST)
        return folder;
    folder.handle_ =
        ::openat(handle_, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folder;
}

int Folder::open_new_file(const QString& name) const {
    const int file = ::openat(handle_, native_name(name).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // A file system without locks leaves the file unmarked; its age still keeps it from being
    // taken for a left-over while it is written.
    if (file >= 0)
        ::flock(file, LOCK_EX | LOCK_NB);
    return file;
}

int Folder::open_file(const QString& name) const {
    return open_regular(handle_, name);
}

bool Folder::rename_replacing(const QString& from, const QString& to) const {
    return ::renameat(handle_, native_name(from).constData(), handle_,
                      native_name(to).constData()) == 0;
}

Folder::Renamed Folder::rename_if_free(const QString& from, const QString& to) const {
    const QByteArray source = native_name(from);
    const QByteArray target = native_name(to);
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
#if defined(Q_OS_LINUX)
    const int renamed =
        ::renameat2(handle_, source.constData(), handle_, target.constData(), RENAME_NOREPLACE);
#else
    const int renamed =
        ::renameatx_np(handle_, source.constData(), handle_, target.constData(), RENAME_EXCL);
#endif
    if (renamed == 0)
        return Renamed::done;
    if (errno == EEXIST)
        return Renamed::taken;
    // Anything but the file system refusing the flag (FUSE drivers, older kernels) is a failure.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
        return Renamed::failed;
#endif
    if (::linkat(handle_, source.constData(), handle_, target.constData(), 0) == 0) {
        ::unlinkat(handle_, source.constData(), 0);
        return Renamed::done;
    }
    if (errno == EEXIST)
        return Renamed::taken;
    if (!links_unsupported(errno))
        return Renamed::failed;
    return rename_by_reservation(handle_, source, target);
}

bool Folder::remove(const QString& name) const {
    return ::unlinkat(handle_, native_name(name).constData(), 0) == 0;
}

bool Folder::remove_if_unused(const QString& name, std::chrono::seconds age,
                              const Removable& removable) const {
    const int file = open_regular(handle_, name);
    if (file < 0)
        return false;
    struct stat opened {};
    struct stat named {};
    // Locked here, the file is in no one's use: its owner locks it as it makes it, and the lock
    // goes only when the owner closes it, after giving it its final name. Another program may
    // lock its files the other way.
    const bool unused = ::fstat(file, &opened) == 0 &&
                        ::time(nullptr) - opened.st_mtime > age.count() &&
                        ::flock(file, LOCK_EX | LOCK_NB) == 0 && !record_locked(file) &&
                        removable(file, path_of(name)) && status_of(handle_, name, named) &&
                        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    const bool removed = unused && remove(name);
    ::close(file);
    return removed;
}

#endif

} // namespace tervalo
