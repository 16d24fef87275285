#pragma once

#include "net/failure.h"
#include "net/http_get.h"

#include <QUrl>

#include <curl/curl.h>

namespace tervalo {

// How far a transfer that libcurl ended had come, which decides the kind of its failure.
struct TransferEnd {
    QUrl url;
    Body body = Body::page;
    std::chrono::milliseconds connect_limit{};
    bool connected = false;      // a connection was made
    bool answer_begun = false;   // the answer's head was taken
    bool downgraded = false;     // a step was https and the next one http
    bool redirect = false;       // the answer under way was a redirect
    const char* error_text = ""; // libcurl's own words, empty when it had none
};

// The Failure of a transfer that libcurl ended with `code`.
Failure broken_transfer(CURLcode code, const TransferEnd& end);

// The Failure of a page that is longer than `limit` bytes.
Failure over_page_limit(qint64 limit, const QUrl& url);

} // namespace tervalo
