#pragma once

#include "net/stop_token.h"

#include <QUrl>

#include <curl/curl.h>
#include <optional>

namespace tervalo {

class Workers;

// A Failure for a libcurl call that failed.
void check(CURLcode code);
void check(CURLMcode code);

// A task's handles (TaskContext), set up with what every transfer asks for: HTTP/1.1, redirects
// within http and https, no cookies, and certificates trusted as Qt trusts them. The multi handle
// holds the connections that stay open between transfers, so that the pages and recordings one task
// fetches one after another reuse their connection. The easy handle keeps its options from one
// transfer to the next: libcurl refuses a new buffer size once the handle has been used. A
// transfer under way ends as soon as `stop` is requested: the request wakes the multi handle.
class CurlSession {
public:
    explicit CurlSession(StopToken stop);
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;
    ~CurlSession();

    CURLM* multi() const { return multi_; }
    CURL* easy() const { return easy_; }
    // "Accept-Encoding: identity", for a body that must arrive as it is stored.
    curl_slist* identity_headers() const { return identity_headers_; }
    const StopToken& stop() const { return stop_; }

private:
    void set_up();
    void cleanup();

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* identity_headers_ = nullptr;
    StopToken stop_;
};

// libcurl hands a body over as each read from the socket returns it, 16 KiB at a time over TLS;
// written to a file one by one, those pieces halved the speed. A recording is gathered into pieces
// of this size first.
constexpr qsizetype curl_gather_size = 512 * 1024;

// Sets `easy` to go through `chosen` when it is set (none when it is empty), else the proxy
// that Qt's network managers would use for `url` (as `workers` asks the system), waiting for it no
// longer than until `stop` is requested, else, when Qt has no proxy of the program's own and the
// system's settings give none, the one the environment names as curl reads it (environment_proxy).
// None also keeps libcurl from reading proxies of its own from the environment. Returns the proxy's
// address without credentials, empty for none.
QString use_proxy_for(CURL* easy, const QUrl& url, const std::optional<QString>& chosen,
                      Workers& workers, const StopToken& stop);

} // namespace tervalo
