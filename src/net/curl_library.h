#pragma once

#include <curl/curl.h>

namespace tervalo {

// The libcurl functions the program calls. libcurl is loaded when the first transfer needs it,
// not with the program: with the TLS, Kerberos, LDAP and SSH libraries a distribution's build
// of it brings, it is more libraries than the rest of the window together, and the window is
// shown long before anything is fetched.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// libcurl, loaded on the first call from any thread and kept until the program ends. A Failure
// (unexpected) when the library or one of its functions cannot be found; the next call tries
// again.
const CurlLibrary& libcurl();

} // namespace tervalo
