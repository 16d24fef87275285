#include "pages/share_link.h"

#include "net/failure.h"
#include "net/http_get.h"

#include <QStringView>

#include <algorithm>
#include <string_view>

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

// Where the address that starts at `start` ends. A closing bracket that the address opened
// itself belongs to it, as in an IPv6 host "[::1]" or a path "a_(b)"; any other ends it.
qsizetype address_end(QStringView text, qsizetype start) {
    static constexpr std::u16string_view opening = u"([{";
    static constexpr std::u16string_view closing = u")]}";
    int open[3] = {};
    qsizetype end = start;
    for (; end < text.size(); ++end) {
        const char16_t c = text[end].unicode();
        if (const auto kind = opening.find(c); kind != opening.npos) {
            ++open[kind];
        } else if (const auto closes = closing.find(c);
                   closes != closing.npos && open[closes] > 0) {
            --open[closes];
        } else if (ends_address(text[end])) {
            break;
        }
    }
    return end;
}

// The whole text is one address when it has no white space and, beyond ASCII, only letters and
// digits: a share id may hold Chinese, but punctuation, symbols and emoji outside ASCII belong
// to a message around the address.
bool one_word(QStringView text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() <= u' ' || c.unicode() == 0x7F ||
               (c.unicode() > 0x7F && !c.isLetterOrNumber());
    });
}

// `link` without the sentence punctuation that a message puts after a link, which chat apps
// leave out of the link too.
QString without_sentence_end(QString link) {
    static constexpr std::u16string_view punctuation = u".,;:!?";
    while (!link.isEmpty() && punctuation.find(link.back().unicode()) != punctuation.npos)
        link.chop(1);
    return link;
}

} // namespace

QString share_link(const QString& text) {
    const QString trimmed = text.trimmed();
    // QUrl's tolerant parsing takes "https://a/b 快来听" for one address, so an address by
    // itself must also be one word. Brackets and quotes stay in it: a link typed alone keeps
    // every character it has.
    if (one_word(trimmed)) {
        try {
            web_address(trimmed);
            return without_sentence_end(trimmed);
        } catch (const Failure&) {
            // Not an address by itself: look for one inside it.
        }
    }
    const qsizetype start = address_start(trimmed);
    if (start < 0)
        return trimmed;
    return without_sentence_end(trimmed.sliced(start, address_end(trimmed, start) - start));
}

} // namespace tervalo
