/*
 * Chooses libcurl's file names by platform at compile time; on Windows a name set by the build
 * comes first, and dropping duplicates keeps it there.
 */
#include "system/library_names.h"

using namespace Qt::StringLiterals;

namespace tervalo {

QStringList curl_library_names() {
#if defined(Q_OS_WIN)
    QStringList names;
#ifdef TERVALO_CURL_DLL
    names += QStringLiteral(TERVALO_CURL_DLL);
#endif
    names += {u"libcurl.dll"_s, u"libcurl-4.dll"_s};
    names.removeDuplicates();
    return names;
#elif defined(Q_OS_MACOS)
    return {u"libcurl.4.dylib"_s};
#else
    return {u"libcurl.so.4"_s};
#endif
}

} // namespace tervalo
