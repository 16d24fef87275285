#include "system/code_pages.h"

#include <QStringDecoder>

#if defined(Q_OS_WIN)
#include <qt_windows.h>

#include <limits>
#else
#include <langinfo.h>
#endif

namespace tervalo {

#if defined(Q_OS_WIN)
namespace {

// The code page of a charset name as pages give it, 0 when it is none of these.
unsigned code_page(QByteArrayView charset) {
    struct Name {
        QByteArrayView name;
        unsigned code_page;
    };
    // GB2312 pages are read as GBK, as browsers do: GBK holds all of it.
    static constexpr Name names[] = {
        {"gbk", 936},       {"gb2312", 936}, {"cp936", 936}, {"windows-936", 936}, {"x-gbk", 936},
        {"gb18030", 54936}, {"big5", 950},   {"cp950", 950}, {"x-x-big5", 950},
    };
    for (const Name& known : names) {
        if (charset.compare(known.name, Qt::CaseInsensitive) == 0)
            return known.code_page;
    }
    return 0;
}

} // namespace

std::optional<QString> decode_with_code_page(QByteArrayView bytes, QByteArrayView charset) {
    unsigned page = code_page(charset);
    // GB18030 extends GBK. Where the system lacks its code page (Wine has none), GBK still reads
    // every character of two bytes, and only those of four become replacement characters.
    if (page == 54936 && !IsValidCodePage(page))
        page = 936;
    if (page == 0 || bytes.size() > std::numeric_limits<int>::max())
        return std::nullopt;
    if (bytes.isEmpty())
        return QString();
    // Without MB_ERR_INVALID_CHARS a byte that is no character turns into a replacement
    // character, as Qt's decoders do.
    const auto size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(page, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                        length);
    return text;
}

#else

std::optional<QString> decode_with_code_page(QByteArrayView, QByteArrayView) {
    return std::nullopt;
}

#endif

#if defined(Q_OS_WIN)

QString decode_with_system_code_page(QByteArrayView bytes) {
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int>::max())
        return QString::fromUtf8(bytes);
    const auto size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return QString::fromUtf8(bytes);
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                        length);
    return text;
}

#else

namespace {

// The locale's name as the C library reads it for character types.
QByteArray locale_name() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QByteArray legacy_charset() {
    // QCoreApplication has set the C library's locale from the environment.
    const QByteArray codeset = nl_langinfo(CODESET);
    const QByteArray name = codeset.toLower().replace("-", "");
    if (!codeset.isEmpty() && name != "utf8" && name != "ansi_x3.41968" && name != "ascii")
        return codeset;
    const QByteArray locale = locale_name();
    if (!locale.startsWith("zh"))
        return {};
    return locale.startsWith("zh_TW") || locale.startsWith("zh_HK") ? "Big5" : "GB18030";
}

} // namespace

QString decode_with_system_code_page(QByteArrayView bytes) {
    const QByteArray charset = legacy_charset();
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

#endif

} // namespace tervalo
