/*
 * Checks text before it is used as a web address, and strips the user name and password from
 * addresses that are to be shown.
 */
#include "net/web_address.h"

#include "net/failure.h"

using namespace Qt::StringLiterals;

namespace tervalo {

QUrl web_address(const QString& text) {
    // Checked before parsing, and the failure gives the length instead of repeating the text.
    if (text.size() > longest_web_address)
        throw Failure(
            FailureKind::not_web_address,
            FailureDetail::tr("an address too long to be a web address: %1 characters, over %2")
                .arg(text.size())
                .arg(longest_web_address));
    const QUrl url(text);
    // QUrl puts the scheme in lower case, so "HTTPS" passes too.
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        throw Failure(FailureKind::not_web_address,
                      FailureDetail::tr("not a web address: %1").arg(text));
    return url;
}

QString address_without_credentials(const QString& address) {
    const QUrl url(address);
    // Without credentials the text comes back unchanged; with them it is written anew,
    // percent-encoded.
    return url.isValid() && !url.userInfo().isEmpty() ? address_without_credentials(url) : address;
}

QString address_without_credentials(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
}

} // namespace tervalo
