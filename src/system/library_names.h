#pragma once

#include <QStringList>

namespace tervalo {

// The file names under which the system's loader finds libcurl, in the order to try them: the
// name of its ABI on Linux and macOS; on Windows, where the loader looks in the program's folder
// first, the DLL that the build found and the package carries beside the programs (vcpkg's
// debug build calls it libcurl-d.dll), then the names of curl's CMake and autotools builds.
QStringList curl_library_names();

} // namespace tervalo
