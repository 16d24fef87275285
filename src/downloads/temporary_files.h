#pragma once

#include "system/folder.h"

#include <QString>

#include <memory>

// The temporary files that recordings are written into before they take their names: named so
// that they are known for Tervalo's, ".<name>.XXXXXX.tervalo-part" beside the file they are to
// become, marked as the program's own (write_temporary_mark) until they take their names, and
// recorded while they exist, so that they can all be removed at once.
namespace tervalo {

// Whether `name` is that of a temporary file as open_temporary_file names them, the case aside, as
// a file system that folds case takes it.
bool is_temporary_file_name(const QString& name);

// Makes a new temporary file in `folder` for the file to be named `name` (the part of `name`
// that does not fit is left out of its name), opens it for reading and writing as a C file
// handle, marked as in use while open (Folder::open_new_file) and as the program's temporary
// file, and records it as in use.
// Returns its name; a Failure (cannot_write) when it cannot be made, or while new ones are
// refused (NewTemporaryFilesRefused).
QString open_temporary_file(const std::shared_ptr<const Folder>& folder, const QString& name,
                            int& handle);

// Removes the temporary file `name` of `folder` and its record.
void remove_temporary_file(const Folder& folder, const QString& name);

// Forgets the record of the temporary file `name` of `folder`, once it has been renamed.
void forget_temporary_file(const Folder& folder, const QString& name);

// While one lives, no new temporary file is made: open_temporary_file fails.
class NewTemporaryFilesRefused {
public:
    NewTemporaryFilesRefused();
    NewTemporaryFilesRefused(NewTemporaryFilesRefused&& other) noexcept;
    NewTemporaryFilesRefused& operator=(NewTemporaryFilesRefused&&) = delete;
    ~NewTemporaryFilesRefused();

private:
    // False once moved from.
    bool refusing_ = true;
};

// Removes every temporary file that this process has recorded as in use, and refuses new ones
// for as long as what it returns lives, so that nothing is left behind when the process ends
// meanwhile. For when the process is to end without waiting for the threads that write them, as
// on a second Ctrl+C or once the window is closed: safe to call from any thread while others go
// on writing, making or placing their files. A file being written loses its name (what is written
// to it goes nowhere, and on Windows it goes once its handle closes, at the process's end at the
// latest); one placed meanwhile keeps its new name. Returns once they are removed, without waiting
// for any other thread; it takes a lock that is held only briefly, so it is no call for a signal
// handler itself.
[[nodiscard]] NewTemporaryFilesRefused remove_temporary_files_in_use();

// Removes the temporary files that runs of Tervalo left in `folder` when they were ended
// without the chance to remove them: those named as above, regular files (not links) that
// carry the temporary file's mark, last written more than a day ago, and no longer in use
// (Folder::remove_if_unused). Where the file system keeps no marks (FAT, exFAT), the name
// stands for the mark. Anything else is left as it is.
void remove_left_over_temporary_files(const Folder& folder);

} // namespace tervalo
