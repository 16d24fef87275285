#pragma once

#include "net/stop_token.h"

#include <QNetworkProxy>
#include <QUrl>

namespace tervalo {

// The proxy that Qt's network managers would use for `url`: the program's own
// (QNetworkProxy::setApplicationProxy, a proxy factory of its own) or else the one the system's
// settings choose. Qt is asked by one owner, a thread that lives as long as the program, and each
// answer is kept for the process by scheme, host and port, so a proxy the program sets must be set
// before the first transfer: asking can take seconds (WPAD's look-up on Windows), must not hold
// the window, and on Windows sets up WinHTTP on the thread that asks first, which then must not be
// a worker that ends. A worker waits for the answer, but no longer than until `stop` is requested;
// that is a Failure (stopped).
QNetworkProxy proxy_for(const QUrl& url, const StopToken& stop);

} // namespace tervalo
