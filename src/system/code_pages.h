#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tervalo {

// `bytes` in the Chinese charset named `charset` (GBK, GB18030 or Big5 and their aliases), as
// Windows' own converter reads it; nothing for another charset, and always nothing elsewhere
// than on Windows. For a Qt built without ICU, which knows only the UTF encodings and Latin-1.
std::optional<QString> decode_with_code_page(QByteArrayView bytes, QByteArrayView charset);

} // namespace tervalo
