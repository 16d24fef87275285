#pragma once

#include <QString>

namespace tervalo {

// Which characters a file name may not hold.
enum class FileNameRules {
    posix,   // only the separators
    windows, // the separators, < > : " | ? * and the control characters
};

// Stands in a file name for every character that may not.
inline constexpr char16_t file_name_replacement = u'_';

// `name` with each character that `rules` forbid replaced, so that it names a file directly
// inside a folder. Slash and backslash are replaced under every rule.
QString safe_file_name(const QString& name, FileNameRules rules);

} // namespace tervalo
