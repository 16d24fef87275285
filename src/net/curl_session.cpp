#include "net/curl_session.h"

#include "net/curl_library.h"
#include "net/failure.h"
#include "net/web_address.h"
#include "net/workers.h"
#include "system/environment_proxy.h"

#include <QNetworkProxyFactory>
#include <QSslCertificate>
#include <QSslConfiguration>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// Qt's limit, kept so that an address behaves as it did.
constexpr long max_redirects = 50;

Failure curl_broke(const char* what) {
    return Failure(FailureKind::unexpected, u"libcurl: "_s + QString::fromUtf8(what));
}

// The certificates in Qt's default TLS configuration that are not the system's, in PEM: those
// the program trusts beyond the system. Read once; they are set before anything is fetched. Qt
// loads the system's certificates only when it needs them, so the default configuration holds
// none unless the program added some; reading the system's takes about 100 ms, which a process
// that added nothing does not spend.
const QByteArray& added_certificates() {
    static const QByteArray pem = [] {
        const QList<QSslCertificate> configured =
            QSslConfiguration::defaultConfiguration().caCertificates();
        if (configured.isEmpty())
            return QByteArray();
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        QByteArray added;
        for (const QSslCertificate& certificate : configured) {
            if (!system.contains(certificate))
                added += certificate.toPem();
        }
        return added;
    }();
    return pem;
}

} // namespace

void check(CURLcode code) {
    if (code != CURLE_OK)
        throw curl_broke(libcurl().easy_strerror(code));
}

void check(CURLMcode code) {
    if (code != CURLM_OK)
        throw curl_broke(libcurl().multi_strerror(code));
}

CurlSession::CurlSession(StopToken stop)
    : stop_(std::move(stop)) {
    static const CURLcode started = libcurl().global_init(CURL_GLOBAL_DEFAULT);
    check(started);
    multi_ = libcurl().multi_init();
    easy_ = libcurl().easy_init();
    identity_headers_ = libcurl().slist_append(nullptr, "Accept-Encoding: identity");
    try {
        set_up();
    } catch (...) {
        cleanup();
        throw;
    }
}

CurlSession::~CurlSession() {
    cleanup();
}

void CurlSession::set_up() {
    if (!multi_ || !easy_ || !identity_headers_)
        throw curl_broke("no memory for a handle");
    stop_.wake(multi_);
    const auto set = [this](CURLoption option, auto value) {
        check(libcurl().easy_setopt(easy_, option, value));
    };
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    // Over HTTP/2 libcurl takes up to its stream window, megabytes, ahead of the sink; over
    // HTTP/1.1 nothing is read while the sink writes.
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    // A transfer taken off while its name lookup is under way leaves the lookup's thread to end
    // by itself, rather than waiting for it: a name server that never answers would otherwise
    // hold a stop, and the end of the worker's thread, for as long as the system's resolver
    // tries (its timeout times its attempts, up to minutes).
    set(CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_USERAGENT, "Mozilla/5.0");
    set(CURLOPT_BUFFERSIZE, long(curl_gather_size));
    // A revocation list that cannot be reached fails no download, as with Qt; a revoked
    // certificate still does.
    set(CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    if (const QByteArray& pem = added_certificates(); !pem.isEmpty()) {
        curl_blob blob{const_cast<char*>(pem.constData()), size_t(pem.size()), CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
}

void CurlSession::cleanup() {
    if (multi_)
        stop_.stop_waking(multi_);
    if (easy_)
        libcurl().easy_cleanup(easy_);
    if (multi_)
        libcurl().multi_cleanup(multi_);
    libcurl().slist_free_all(identity_headers_);
}

QString use_proxy_for(CURL* easy, const QUrl& url, const std::optional<QString>& chosen,
                      Workers& workers, const StopToken& stop) {
    const auto go_through = [easy](const QString& address, const QString& user,
                                   const QString& password) {
        check(libcurl().easy_setopt(easy, CURLOPT_PROXY, address.toUtf8().constData()));
        // Without a user, no credentials at all: an empty name and password would still be
        // sent to every proxy as a Proxy-Authorization header. A null pointer also clears those
        // of the handle's transfer before, and leaves libcurl those in the proxy's address.
        const QByteArray name = user.toUtf8();
        const QByteArray secret = password.toUtf8();
        const bool named = !name.isEmpty();
        check(
            libcurl().easy_setopt(easy, CURLOPT_PROXYUSERNAME, named ? name.constData() : nullptr));
        check(libcurl().easy_setopt(easy, CURLOPT_PROXYPASSWORD,
                                    named ? secret.constData() : nullptr));
        return address_without_credentials(address);
    };
    if (chosen)
        return go_through(*chosen, {}, {});
    const QNetworkProxy proxy = workers.proxies().answer_for(url, stop);
    QUrl address;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        address.setScheme(u"http"_s);
        break;
    case QNetworkProxy::Socks5Proxy:
        // The proxy resolves the name, as Qt lets it.
        address.setScheme(u"socks5h"_s);
        break;
    default:
        // The program's own choice of no proxy stands; the system's none leaves it to the
        // environment, as curl reads it, where Qt reads less of it or nothing.
        return go_through(QNetworkProxyFactory::usesSystemConfiguration() ? environment_proxy(url)
                                                                          : QString(),
                          {}, {});
    }
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    return go_through(QString::fromUtf8(address.toEncoded()), proxy.user(), proxy.password());
}

} // namespace tervalo
