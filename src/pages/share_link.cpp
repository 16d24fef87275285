#include "pages/share_link.h"

#include "net/failure.h"
#include "net/web_address.h"

#include <QStringView>

#include <algorithm>
#include <optional>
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

// `trimmed` when it is one address by itself. QUrl's tolerant parsing takes "https://a/b 快来听"
// for one address, so an address by itself must also be one word. Brackets and quotes stay in
// it: a link typed alone keeps every character it has.
std::optional<QString> link_by_itself(const QString& trimmed) {
    if (!one_word(trimmed))
        return std::nullopt;
    try {
        web_address(trimmed);
        return without_sentence_end(trimmed);
    } catch (const Failure&) {
        return std::nullopt; // not an address by itself: the caller looks for one inside it
    }
}

// The first address in `text` at or after `from`, and where the search for the next one goes
// on; none when there is no address left.
std::optional<QString> next_address(QStringView text, qsizetype& from) {
    const qsizetype start = address_start(text.sliced(from));
    if (start < 0)
        return std::nullopt;
    const qsizetype end = address_end(text, from + start);
    const QStringView address = text.sliced(from + start, end - from - start);
    from = end;
    return without_sentence_end(address.toString());
}

} // namespace

QString share_link(const QString& text) {
    const QString trimmed = text.trimmed();
    if (auto link = link_by_itself(trimmed))
        return *std::move(link);
    qsizetype from = 0;
    return next_address(trimmed, from).value_or(trimmed);
}

QStringList share_links(const QString& text) {
    const QString trimmed = text.trimmed();
    if (auto link = link_by_itself(trimmed))
        return {*std::move(link)};
    QStringList links;
    for (qsizetype from = 0; auto link = next_address(trimmed, from);)
        links.append(*std::move(link));
    return links;
}

} // namespace tervalo
