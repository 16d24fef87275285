/*
 * Names a recording and derives the text by which two are compared: origin_of() makes a mark
 * without credentials, and recording_identity() turns such a mark into that text.
 */
#include "pages/recording.h"

#include "net/web_address.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace tervalo {

QString recording_name(const Recording& recording) {
    return recording.song_name + u'-' + recording.nick;
}

QString media_extension(MediaKind kind) {
    return kind == MediaKind::audio ? u".m4a"_s : u".mp4"_s;
}

OriginMark origin_of(const Recording& recording) {
    return {.media_url = address_without_credentials(recording.address),
            .page_url = address_without_credentials(recording.page_address)};
}

QString recording_identity(const OriginMark& mark) {
    if (mark.page_url.isEmpty())
        return address_without_credentials(mark.media_url);
    const QUrl page(mark.page_url);
    // Decoded, so that %41 and A in an id compare equal.
    const QString share_id =
        QUrlQuery(page).queryItemValue(QStringLiteral("s"), QUrl::FullyDecoded);
    if (share_id.isEmpty())
        return address_without_credentials(mark.page_url);
    // Writing the default port out makes an https page with :443 and one without it compare equal.
    // The path and other query items are left out.
    const int default_port = page.scheme() == QStringLiteral("https")  ? 443
                             : page.scheme() == QStringLiteral("http") ? 80
                                                                       : -1;
    return page.scheme() + QStringLiteral("://") + page.host(QUrl::FullyEncoded) + u':' +
           QString::number(page.port(default_port)) + QStringLiteral(" s=") + share_id;
}

} // namespace tervalo
