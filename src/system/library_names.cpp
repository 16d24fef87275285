#include "system/library_names.h"

using namespace Qt::StringLiterals;

namespace tervalo {

QStringList curl_library_names() {
#if defined(Q_OS_WIN)
    return {u"libcurl.dll"_s, u"libcurl-4.dll"_s};
#elif defined(Q_OS_MACOS)
    return {u"libcurl.4.dylib"_s};
#else
    return {u"libcurl.so.4"_s};
#endif
}

} // namespace tervalo
