#pragma once

#include <QString>

namespace tervalo {

// Opens the system's file manager on the folder of `file` with `file` selected: Explorer on
// Windows, the Finder on macOS, and elsewhere whichever file manager serves
// org.freedesktop.FileManager1 on the session bus. Returns whether the request was handed over;
// false where there is no session bus or no file manager took the call, so that the caller can
// open the folder by other means. UI thread; may wait up to two seconds for the file manager.
bool show_in_file_manager(const QString& file);

} // namespace tervalo
