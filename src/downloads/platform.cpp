#include "downloads/platform.h"

#if defined(Q_OS_WIN)
#include <qt_windows.h>

#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tervalo {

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

int last_error() {
#if defined(Q_OS_WIN)
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

} // namespace tervalo
