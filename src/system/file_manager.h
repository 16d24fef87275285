#pragma once

#include <QString>

#include <functional>

namespace tervalo {

// Opens the system's file manager on the folder of `file` with `file` selected: Explorer on
// Windows, the Finder on macOS, and elsewhere whichever file manager serves
// org.freedesktop.FileManager1 on the session bus. Where none takes the request (no session bus,
// no file manager on it, a program that would not start), `not_shown` runs, so that the caller
// can open the folder by other means. Returns at once; `not_shown` runs on the calling thread,
// from its event loop when the bus answers. A file manager that the bus must start first may
// answer late: it has the request, and `not_shown` does not run for it.
void show_in_file_manager(const QString& file, std::function<void()> not_shown);

} // namespace tervalo
