#pragma once

#include "system/platform.h"

#include <QString>

namespace tervalo {

// The naming rules of the file system that holds `folder`. A USB drive formatted FAT, exFAT or
// NTFS, or a Windows share, keeps the Windows rules whatever system mounts it; a Linux folder
// with casefold folds case. Anything that cannot be told gets the system's own rules.
FileNameRules file_name_rules_of(const QString& folder);

} // namespace tervalo
