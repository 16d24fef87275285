/*
 * Finds the proxy the environment sets for a URL. The exception list is consulted first, so a host
 * it names gets no proxy whatever the other variables hold; then comes the variable of the URL's
 * scheme, and the one for all schemes if that gave nothing. The environment is read again at each
 * call.
 */
#include "system/environment_proxy.h"

#include <QHostAddress>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// The first of `names` that is set and not empty.
QString first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            return value;
    }
    return {};
}

bool names_host(QStringView entry, const QString& host, const QHostAddress& address) {
    if (!address.isNull()) {
        const auto network = QHostAddress::parseSubnet(entry.toString());
        if (network.first.isNull())
            return QHostAddress(entry.toString()) == address;
        return address.isInSubnet(network);
    }
    QStringView domain = entry;
    while (domain.startsWith(u'.'))
        domain = domain.sliced(1);
    if (domain.isEmpty())
        return false;
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           (host.size() > domain.size() && host.endsWith(domain, Qt::CaseInsensitive) &&
            host[host.size() - domain.size() - 1] == u'.');
}

bool bypassed(const QUrl& url) {
    const QString list = first_set({"no_proxy", "NO_PROXY"});
    if (list.trimmed() == u"*"_s)
        return true;
    QString host = url.host();
    // Lets a fully qualified "example.com." match the entry "example.com".
    while (host.endsWith(u'.'))
        host.chop(1);
    const QHostAddress address(host);
    static const QRegularExpression separators(u"[,\\s]+"_s);
    for (const QString& entry : list.split(separators, Qt::SkipEmptyParts)) {
        if (names_host(entry, host, address))
            return true;
    }
    return false;
}

} // namespace

QString environment_proxy(const QUrl& url) {
    if (bypassed(url))
        return {};
    const QString scheme = url.scheme().toLower();
    QString proxy;
    if (scheme == u"https"_s)
        proxy = first_set({"https_proxy", "HTTPS_PROXY"});
    else if (scheme == u"http"_s)
        proxy = first_set({"http_proxy"});
    if (proxy.isEmpty())
        proxy = first_set({"all_proxy", "ALL_PROXY"});
    // curl takes "user:password@host:port" as an HTTP proxy; read as an address, its user would
    // be the scheme, and the password would show wherever the address is shown without them.
    if (!proxy.isEmpty() && !proxy.contains(u"://"_s))
        proxy.prepend(u"http://"_s);
    return proxy;
}

} // namespace tervalo
