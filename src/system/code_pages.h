#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tervalo {

// `bytes` in the Chinese charset named `charset` (GBK, GB18030 or Big5 and their aliases), as
// Windows' own converter reads it; nothing for another charset, and always nothing elsewhere
// than on Windows. For a Qt built without ICU, which knows only the UTF encodings and Latin-1.
std::optional<QString> decode_with_code_page(QByteArrayView bytes, QByteArrayView charset);

// `bytes` in the system's own legacy encoding, for text files that are not UTF-8, such as one
// that Notepad saved as "ANSI". On Windows that is the ANSI code page (936, GBK, on Chinese
// Windows). Elsewhere it is the charset of the locale (LC_ALL, LC_CTYPE, LANG) when that is not
// UTF-8; under a UTF-8 locale, files in a legacy encoding still come from Windows users, so a
// Chinese locale reads them as those write them: GB18030 (a superset of GBK), or Big5 for
// zh_TW and zh_HK. Any other locale leaves them as UTF-8, each byte that is no character a
// replacement character.
QString decode_with_system_code_page(QByteArrayView bytes);

} // namespace tervalo
