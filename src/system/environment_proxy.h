#pragma once

#include <QString>
#include <QUrl>

namespace tervalo {

// The proxy that curl would take from the environment for `url`, as written there but with
// "http://" before one written without a scheme, which curl takes for an HTTP proxy: the
// scheme's own variable (https_proxy, http_proxy; the upper-case name when the lower-case one
// is not set, but never HTTP_PROXY, which a web server's CGI sets from a request's header), else
// all_proxy or ALL_PROXY. Empty when none is set, or when no_proxy (else NO_PROXY) names the
// host: "*" for every host, a domain for itself and the hosts under it, an IP address or a
// network ("10.0.0.0/8").
QString environment_proxy(const QUrl& url);

} // namespace tervalo
