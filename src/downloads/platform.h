#pragma once

#include "downloads/file_names.h"

#include <QtGlobal>

// The one place where the tool's behaviour depends on the system it runs on.
namespace tervalo {

constexpr FileNameRules native_file_name_rules() {
#ifdef Q_OS_WIN
    return FileNameRules::windows;
#else
    return FileNameRules::posix;
#endif
}

} // namespace tervalo
