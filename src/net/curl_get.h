#pragma once

#include "net/http_get.h"

namespace tervalo {

// http_get of a recording, through libcurl. Each thread keeps its handles, so that the recordings
// one worker fetches one after another reuse their connection. The proxy is the one Qt would
// use for the address, and the certificates trusted are the system's and those the program added
// to Qt's default TLS configuration.
HttpAnswer curl_get(const QUrl& url, const BodySink& sink, const TransferSettings& settings,
                    const Progress& progress);

} // namespace tervalo
