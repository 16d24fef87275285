/*
 * Finds libcurl at run time and fills a table of pointers to its functions, which callers reach
 * through libcurl(). The candidate names are tried in order until one loads, and then each
 * function is looked up in that library. A miss at either step throws, so callers get a complete
 * table or a Failure.
 */
#include "net/curl_library.h"

#include "net/failure.h"
#include "system/library_names.h"

#include <QLibrary>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

Failure not_loaded(const QString& why) {
    return Failure(FailureKind::unexpected, u"libcurl could not be loaded: "_s + why);
}

// Never unloaded: QLibrary's destructor leaves the library in the process.
void load(QLibrary& library) {
    // The reason for each name that fails is kept, and they are reported together only when no
    // name loads; a success discards them.
    QStringList errors;
    for (const QString& name : curl_library_names()) {
        library.setFileName(name);
        if (library.load())
            return;
        errors += library.errorString();
    }
    throw not_loaded(errors.join(u"; "_s));
}

// Function is deduced from the table's member, so the cast gives the pointer its declared type.
// The compiler cannot check that `name` is the function meant for that member.
template <typename Function> void resolve(QLibrary& library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        throw not_loaded(library.fileName() + u" has no "_s + QString::fromLatin1(name));
}

// The members hold indeterminate pointers until they are resolved, so a member added to
// CurlLibrary needs its own line here.
CurlLibrary loaded_library() {
    QLibrary library;
    load(library);
    CurlLibrary curl;
    resolve(library, curl.global_init, "curl_global_init");
    resolve(library, curl.easy_init, "curl_easy_init");
    resolve(library, curl.easy_cleanup, "curl_easy_cleanup");
    resolve(library, curl.easy_setopt, "curl_easy_setopt");
    resolve(library, curl.easy_getinfo, "curl_easy_getinfo");
    resolve(library, curl.easy_pause, "curl_easy_pause");
    resolve(library, curl.easy_strerror, "curl_easy_strerror");
    resolve(library, curl.multi_init, "curl_multi_init");
    resolve(library, curl.multi_cleanup, "curl_multi_cleanup");
    resolve(library, curl.multi_add_handle, "curl_multi_add_handle");
    resolve(library, curl.multi_remove_handle, "curl_multi_remove_handle");
    resolve(library, curl.multi_perform, "curl_multi_perform");
    resolve(library, curl.multi_poll, "curl_multi_poll");
    resolve(library, curl.multi_wakeup, "curl_multi_wakeup");
    resolve(library, curl.multi_info_read, "curl_multi_info_read");
    resolve(library, curl.multi_strerror, "curl_multi_strerror");
    resolve(library, curl.slist_append, "curl_slist_append");
    resolve(library, curl.slist_free_all, "curl_slist_free_all");
    return curl;
}

} // namespace

const CurlLibrary& libcurl() {
    // A static's initialisation runs once, whichever threads ask at once; one that throws is
    // tried again by the next call.
    static const CurlLibrary library = loaded_library();
    return library;
}

} // namespace tervalo
