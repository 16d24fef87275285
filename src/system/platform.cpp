#include "system/platform.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(Q_OS_WIN)
#include <qt_windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#endif

namespace tervalo {

#if defined(Q_OS_WIN)
std::wstring win32_path(const QString& path) {
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (native.startsWith(QStringLiteral("\\\\?\\")))
        return native.toStdWString();
    if (native.startsWith(QStringLiteral("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + native.mid(2)).toStdWString();
    if (native.size() >= 3 && native[1] == u':' && native[2] == u'\\')
        return (QStringLiteral("\\\\?\\") + native).toStdWString();
    return native.toStdWString();
}
#endif

EntryKind entry_kind(const QString& path) {
#if defined(Q_OS_WIN)
    const DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::none;
    // A link or junction is a reparse point, whatever it points at.
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return EntryKind::other;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::folder : EntryKind::file;
#else
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return EntryKind::none;
    if (S_ISREG(status.st_mode))
        return EntryKind::file;
    return S_ISDIR(status.st_mode) ? EntryKind::folder : EntryKind::other;
#endif
}

void start_write_back(int handle, qint64 offset, qint64 length) {
#if defined(Q_OS_LINUX)
    // Only a hint: a failure here shows again, and counts, when the file is synced.
    sync_file_range(handle, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(handle);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

bool sync_to_disk(int handle) {
#if defined(Q_OS_WIN)
    return _commit(handle) == 0;
#elif defined(Q_OS_MACOS)
    // fsync leaves the bytes in the drive's cache on macOS.
    return fcntl(handle, F_FULLFSYNC) == 0 || fsync(handle) == 0;
#else
    return fdatasync(handle) == 0;
#endif
}

#if defined(Q_OS_WIN)
namespace {

// Opens the file at `path` as CreateFileW does with `access` and `disposition`, only when it is a
// file on a disk: a folder, a pipe or a device (CON, \\.\pipe\...) is refused.
HANDLE open_disk_file(const QString& path, DWORD access, DWORD disposition) {
    const std::wstring name = win32_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file =
        CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

} // namespace

int open_regular_file(const QString& path) {
    const HANDLE file = open_disk_file(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    const int handle = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
    if (handle < 0)
        CloseHandle(file);
    return handle;
}

bool append_to_file(const QString& path, const QByteArray& bytes) {
    const HANDLE file = open_disk_file(path, FILE_APPEND_DATA, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr) &&
                       written == DWORD(bytes.size());
    return CloseHandle(file) && whole;
}
#else
int open_regular_at(int folder, const char* name, int flags) {
    struct stat status {};
    if (::fstatat(folder, name, &status, flags & O_NOFOLLOW ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        if (!S_ISREG(status.st_mode)) {
            errno = EINVAL;
            return -1;
        }
    } else if (errno != ENOENT || !(flags & O_CREAT)) {
        return -1;
    }
    const int file = ::openat(folder, name, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (file < 0)
        return -1;
    // What stood there may have been swapped since it was looked at.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        errno = EINVAL;
        return -1;
    }
    return file;
}

int open_regular_file(const QString& path) {
    return open_regular_at(AT_FDCWD, QFile::encodeName(path).constData(), O_RDONLY);
}

bool append_to_file(const QString& path, const QByteArray& bytes) {
    const int file = open_regular_at(AT_FDCWD, QFile::encodeName(path).constData(),
                                     O_WRONLY | O_APPEND | O_CREAT);
    if (file < 0)
        return false;
    const bool whole = write(file, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return close(file) == 0 && whole;
}
#endif

int last_error() {
#if defined(Q_OS_WIN)
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

void lower_thread_priority() {
#if defined(Q_OS_LINUX)
    // On Linux the nice value belongs to the thread, and threads it starts (Qt's network thread
    // among them) inherit it. Only a hint: a failure leaves the thread as it was.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, std::min(nice + 10, 19));
#elif defined(Q_OS_WIN)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
}

void end_process(int exit_code) {
    std::fflush(nullptr);
#if defined(Q_OS_WIN)
    // Unlike _exit, which ends in ExitProcess, this leaves the libraries' detach out.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
#endif
    std::_Exit(exit_code);
}

int leave_main(int exit_code) {
#if defined(Q_OS_WIN)
    end_process(exit_code);
#else
    return exit_code;
#endif
}

} // namespace tervalo
