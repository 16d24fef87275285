#pragma once

#include <QStringList>

namespace tervalo {

// The file names under which the system's loader finds libcurl, in the order to try them: the
// name of its ABI on Linux and macOS; on Windows, the DLL that the package carries beside the
// programs, which the loader looks for in the program's folder first, then the name of builds
// made with curl's autotools (MSYS2's, for one).
QStringList curl_library_names();

} // namespace tervalo
