#include "pages/share_link.h"

#include "net/failure.h"
#include "net/http_get.h"

#include <QStringView>

#include <algorithm>

namespace tervalo {
namespace {

// White space, control characters and anything outside ASCII.
bool outside_printable_ascii(QChar c) {
    return c.unicode() <= u' ' || c.unicode() >= 0x7F;
}

// Share links are plain ASCII, so anything else after one belongs to the message around it,
// and so do the brackets and quotes that a message puts around a link.
bool ends_address(QChar c) {
    const char16_t u = c.unicode();
    return outside_printable_ascii(c) || u == u')' || u == u']' || u == u'}' || u == u'>' ||
           u == u'"' || u == u'\'';
}

// Where the first "http://" or "https://" with something after it starts, or -1.
qsizetype address_start(QStringView text) {
    for (qsizetype at = 0; at < text.size(); ++at) {
        for (const QStringView scheme : {QStringView(u"http://"), QStringView(u"https://")}) {
            const QStringView rest = text.sliced(at);
            if (rest.startsWith(scheme, Qt::CaseInsensitive) && rest.size() > scheme.size() &&
                !ends_address(rest[scheme.size()]))
                return at;
        }
    }
    return -1;
}

} // namespace

QString share_link(const QString& text) {
    const QString trimmed = text.trimmed();
    // QUrl's tolerant parsing takes "https://a/b 快来听" for one address, so an address by
    // itself must also be one word of ASCII. Brackets and quotes stay in it: a link typed
    // alone keeps every character it has.
    if (std::none_of(trimmed.cbegin(), trimmed.cend(), outside_printable_ascii)) {
        try {
            web_address(trimmed);
            return trimmed;
        } catch (const Failure&) {
            // Not an address by itself: look for one inside it.
        }
    }
    const qsizetype start = address_start(trimmed);
    if (start < 0)
        return trimmed;
    qsizetype end = start;
    while (end < trimmed.size() && !ends_address(trimmed[end]))
        ++end;
    return trimmed.sliced(start, end - start);
}

} // namespace tervalo
