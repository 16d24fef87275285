#pragma once

#include <QString>

namespace tervalo {

// Makes Qt's own texts (standard buttons, the folder chooser, the command line parser's words)
// Chinese like the rest of the program, whatever the system's language. Call once the
// application exists. False when Qt's translations are not installed; those texts then stay
// English.
bool load_qt_translations();

// Whether the user reads Chinese, as gettext picks the language of messages: the first set of
// LC_ALL, LC_MESSAGES and LANG, unless LANGUAGE (a list, the first language it names that the
// program has, Chinese or English, counts) overrides it, which it does not for the C locale.
// Chinese for "zh...", English otherwise. On Windows, where these are seldom set, the user's
// language of the system's own texts when none of the first three is.
bool user_reads_chinese();

// Installs the catalogue at `path` (a resource, say) for as long as the program runs. False when
// it cannot be read.
bool load_translations(const QString& path);

} // namespace tervalo
