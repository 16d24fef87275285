/*
 * Prepares text for a terminal: escapes characters that would disturb or disguise it, estimates
 * its width in columns, and shortens or wraps it to a given width. Both fit and wrap measure
 * through columns_of, so a change to its ranges moves their line ends alike. Neither escapes
 * anything; that is left to terminal_safe, whose escapes are longer than what they replace and so
 * have to be in place before measuring.
 */
#include "cli/screen_text.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// Covers newline, tab and escape, then DEL and the C1 controls up to 0x9f.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Close enough to keep a line from wrapping.
int columns_of(char32_t c) {
    // East Asian scripts, fullwidth forms and emoji take two columns. The rest counts as one,
    // combining marks included, so such text is measured wider than it shows.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                      (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The bound comes before the cast, which would otherwise cut U+1FF0C down to U+FF0C, a closing
// comma.
bool is_closing(char32_t c) {
    return c < 0x10000 &&
           QStringView(u"。，、；：？！）》」』】〕〉”’…％%),.;:!?]}").contains(QChar(char16_t(c)));
}

bool is_opening(char32_t c) {
    return c < 0x10000 && QStringView(u"（《「『【〔〈“‘([{").contains(QChar(char16_t(c)));
}

// A piece of text that a line never breaks within, and whether a space comes before it.
struct Piece {
    QString text;
    bool after_space = false;
};

// Runs of spaces become one flag, and those at either end vanish. "ab 中文。" gives "ab", "中" with
// `after_space`, and "文。", the full stop staying with its character.
std::vector<Piece> pieces_of(const QString& text) {
    std::vector<Piece> pieces;
    bool space = false;
    char32_t before = 0;
    for (const char32_t c : text.toUcs4()) {
        if (c == u' ') {
            space = true;
            continue;
        }
        const QString character = QString::fromUcs4(&c, 1);
        if (pieces.empty() || space || may_break_between(before, c))
            pieces.push_back({character, space && !pieces.empty()});
        else
            pieces.back().text += character;
        space = false;
        before = c;
    }
    return pieces;
}

// `piece` cut into lines of `columns`, for a word that no line holds.
QStringList cut(const QString& piece, int columns) {
    QStringList lines{QString()};
    int used = 0;
    for (const char32_t c : piece.toUcs4()) {
        // `used > 0` lets a wide character stand alone on a line of one column instead of leaving
        // an empty line before it.
        if (used > 0 && used + columns_of(c) > columns) {
            lines.append(QString());
            used = 0;
        }
        lines.last() += QString::fromUcs4(&c, 1);
        used += columns_of(c);
    }
    return lines;
}

} // namespace

// Zero-width characters, direction marks, overrides and isolates, and the byte order mark: unseen
// themselves, they can make text read differently from what it holds.
bool is_deceptive(char32_t c) {
    return c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

QString terminal_safe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!is_control(code) && !is_deceptive(code))
            safe += c;
        else if (code < 0x80)
            safe += u"\\x%1"_s.arg(int(code), 2, 16, QChar(u'0'));
        else
            safe += u"\\u%1"_s.arg(int(code), 4, 16, QChar(u'0'));
    }
    return safe;
}

int columns_of(const QString& text) {
    int columns = 0;
    for (const char32_t c : text.toUcs4())
        columns += columns_of(c);
    return columns;
}

// For "中文字" in 5 columns, the ellipsis and two characters make 1 + 2 + 2, giving "中文…"; in 4 only
// "中…" fits.
QString fit(const QString& text, int columns) {
    if (columns_of(text) <= columns)
        return text;
    QString kept;
    int used = 1; // the ellipsis
    for (const char32_t c : text.toUcs4()) {
        if (used + columns_of(c) > columns)
            break;
        used += columns_of(c);
        kept += QString::fromUcs4(&c, 1);
    }
    return kept + u'…';
}

// One side must be wide, so Latin words hold together. Closing punctuation never starts a line,
// nor does an opening bracket end one.
bool may_break_between(char32_t before, char32_t after) {
    return (columns_of(before) == 2 || columns_of(after) == 2) && !is_closing(after) &&
           !is_opening(before);
}

QStringList wrap(const QString& text, int columns) {
    columns = std::max(columns, 1);
    QStringList lines;
    for (const Piece& piece : pieces_of(text)) {
        const int width = columns_of(piece.text);
        // A space counts only when the piece joins the line; at a break it is dropped. With 5
        // columns "ab 中文" becomes "ab 中" (2 + 1 + 2) and "文".
        if (!lines.isEmpty() &&
            columns_of(lines.constLast()) + (piece.after_space ? 1 : 0) + width <= columns) {
            lines.last() += (piece.after_space ? u" "_s : QString()) + piece.text;
        } else if (width <= columns) {
            lines.append(piece.text);
        } else {
            // The next piece may still join the last of these lines.
            lines += cut(piece.text, columns);
        }
    }
    return lines;
}

} // namespace tervalo::cli
