#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <string>

// The one place where the tool's behaviour depends on the system it runs on.
namespace tervalo {

// The naming rules of a file system.
enum class FileNameRules {
    posix,    // Linux: any character but "/" and NUL; 255 bytes of UTF-8; case kept apart
    casefold, // as posix, but "A" and "a" name the same file: a Linux folder with casefold
    macos,    // as casefold, and a name and its other Unicode normalisation (NFC, NFD) too
    windows,  // also no < > : " | ? *, no trailing dot or space, no device name such as CON;
              // 255 UTF-16 code units; "A" and "a" name the same file. FAT, exFAT and NTFS
              // follow these on every system.
};

constexpr FileNameRules native_file_name_rules() {
#if defined(Q_OS_WIN)
    return FileNameRules::windows;
#elif defined(Q_OS_MACOS)
    return FileNameRules::macos;
#else
    return FileNameRules::posix;
#endif
}

// What stands at a path, looked at without following a symbolic link.
enum class EntryKind {
    none,
    file,   // a regular file
    folder, // a folder, not a link to one
    other,  // a symbolic link (wherever it points), a device, a pipe, a socket
};

EntryKind entry_kind(const QString& path);

#if defined(Q_OS_WIN)
// `path` as Win32's file functions take it, whatever its length: an absolute path with the
// extended-length prefix ("\\?\C:\...", "\\?\UNC\server\share\..."), which lifts the limit of
// 260 characters without the system-wide LongPathsEnabled setting; a relative one as it is, with
// native separators.
std::wstring win32_path(const QString& path);
#endif

// Starts writing the bytes [offset, offset + length) of the open file `handle` to disk without
// waiting for them, so that the sync before the file is committed finds little left to do.
// Linux only; elsewhere it does nothing.
void start_write_back(int handle, qint64 offset, qint64 length);

// Waits until the open file `handle` is on disk. False when the system reports an error, as a
// full disk may only at this point.
bool sync_to_disk(int handle);

// Opens the regular file at `path` for reading, a symbolic link followed: a file that the user
// names. Anything else (a folder, a pipe, a device) is refused, and never waited on, as opening
// a pipe waits for a writer. Returns a C file handle that the caller closes, or -1, with
// last_error() saying why.
int open_regular_file(const QString& path);

// Appends `bytes` to the regular file at `path`, made when missing, in one write that lands
// whole at the file's end whatever other threads and processes append meanwhile (O_APPEND,
// FILE_APPEND_DATA on Windows). Anything but a regular file is refused as by
// open_regular_file. False on any failure, a short write included.
bool append_to_file(const QString& path, const QByteArray& bytes);

#if !defined(Q_OS_WIN)
// Opens `name` in the open folder `folder` (AT_FDCWD: the working folder) with `flags` only when
// it is a regular file, and never waits: a pipe, a device or a folder is refused (EINVAL) before
// it is opened, for opening a pipe waits for its other end and opening a device may do
// something; one swapped in meanwhile is refused once opened. A link is followed unless `flags`
// hold O_NOFOLLOW; with O_CREAT, a missing file is made. Returns the file handle, or -1.
int open_regular_at(int folder, const char* name, int flags);
#endif

// The system's code for the error of the last call that failed on the calling thread, as
// qt_error_string() takes it.
int last_error();

// Lowers the scheduling priority of the calling thread, and of the threads it starts from then
// on, below the window's: a busy download then cannot delay the window's drawing and input.
// Linux and Windows; elsewhere it does nothing.
void lower_thread_priority();

// Ends the process with `exit_code` at once, once the C streams are flushed: no destructor of
// a static object runs, nor a handler registered with atexit, nor on Windows a library's
// detach. For when threads that cannot be stopped are still running.
[[noreturn]] void end_process(int exit_code);

// What main returns once all its objects are gone: `exit_code`. On Windows the process ends
// here instead (end_process): as mingw's runtime unloads, its libstdc++ at times waits forever
// in its detach, in pthread_key_delete, for a lock that a thread killed by the exit held.
int leave_main(int exit_code);

} // namespace tervalo
