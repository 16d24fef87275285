/*
 * Turns a template text into folder and file names for a recording. read splits the text at
 * separators into parts, and each part into pieces of literal text or a single field; the last
 * part becomes stem and extension, the earlier ones folders. folders and file_name later fill the
 * pieces in through text_of and fit the result to the file name rules. Field values come in only
 * after the splitting, so a "/" or "." in a song name neither adds a folder nor moves the
 * extension.
 */
#include "downloads/name_template.h"

#include "downloads/file_names.h"
#include "pages/recording.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// Where the template's folders are parted: "/" everywhere, "\" too where paths take it.
bool separator(QChar c) {
    return c == u'/' || (c == u'\\' && QDir::separator() == u'\\');
}

// Empty when the page address has no "s" item. Decoding can bring out characters such as "/", so
// the value must pass through fitted_file_name before it serves as a name.
QString share_id(const Recording& recording) {
    return QUrlQuery(QUrl(recording.page_address)).queryItemValue(u"s"_s, QUrl::FullyDecoded);
}

} // namespace

NameTemplate::NameTemplate()
    : stem_{{.literal = {}, .field = Field::song},
            {.literal = u"-"_s, .field = Field::none},
            {.literal = {}, .field = Field::nick}}
    , extension_{{.literal = u"."_s, .field = Field::none}, {.literal = {}, .field = Field::ext}} {}

// Sets `problem` only when it returns no template; otherwise the caller's value stays as it was.
std::optional<NameTemplate> NameTemplate::read(const QString& text, Problem& problem) {
    // A drive ("C:") makes a path absolute or relative to another folder than the one given.
    const bool drive =
        QDir::separator() == u'\\' && text.contains(QRegularExpression(u"^[A-Za-z]:"_s));
    if (text.isEmpty() || separator(text[0]) || drive) {
        problem = text.isEmpty() ? Problem::no_file_name : Problem::climbs_out;
        return std::nullopt;
    }
    static const QList<std::pair<QString, Field>> fields{{u"{song}"_s, Field::song},
                                                         {u"{nick}"_s, Field::nick},
                                                         {u"{id}"_s, Field::id},
                                                         {u"{ext}"_s, Field::ext}};
    QList<Pieces> parts{{}};
    QString part_text; // of the part being read, as written
    // Closes the current part. An empty or "." part is cleared and its slot used again, so "a//b"
    // and "a/./b" both give the parts "a" and "b".
    const auto end_part = [&] {
        if (part_text == u".."_s)
            return false;
        if (part_text.isEmpty() || part_text == u"."_s)
            parts.last().clear();
        else
            parts.append(Pieces{});
        part_text.clear();
        return true;
    };
    for (qsizetype i = 0; i < text.size();) {
        if (separator(text[i])) {
            if (!end_part()) {
                problem = Problem::climbs_out;
                return std::nullopt;
            }
            ++i;
            continue;
        }
        // Looked up anew on each turn, because end_part may append to parts and so move its
        // elements.
        Pieces& pieces = parts.last();
        if (text[i] == u'{') {
            const auto known = std::find_if(fields.cbegin(), fields.cend(), [&](const auto& f) {
                return QStringView(text).sliced(i).startsWith(f.first);
            });
            if (known == fields.cend()) {
                problem = Problem::unknown_field;
                return std::nullopt;
            }
            pieces.append(Piece{.literal = {}, .field = known->second});
            part_text += known->first;
            i += known->first.size();
            continue;
        }
        // Neighbouring literal characters share one piece, which lets the search for the last dot
        // below work on whole literals.
        if (pieces.isEmpty() || pieces.last().field != Field::none)
            pieces.append(Piece{});
        pieces.last().literal += text[i];
        part_text += text[i];
        ++i;
    }
    if (part_text == u".."_s) {
        problem = Problem::climbs_out;
        return std::nullopt;
    }
    if (part_text.isEmpty() || part_text == u"."_s) {
        problem = Problem::no_file_name;
        return std::nullopt;
    }

    NameTemplate result;
    // Only the last part is compared, so "{nick}/{song}-{nick}.{ext}" also gets the default file
    // names inside its folder.
    result.default_ = part_text == u"{song}-{nick}.{ext}"_s;
    Pieces name = parts.takeLast();
    result.folders_ = parts;
    result.stem_ = name;
    // result starts out as the default template, whose ".{ext}" would otherwise stay on a template
    // that has no literal dot.
    result.extension_.clear();
    // Looks for the last literal dot from the end. In "{nick} v1.0-{ext}" it stands at index 3 of
    // " v1.0-", which gives the stem "{nick} v1" and the extension ".0-{ext}".
    for (qsizetype k = name.size() - 1; k >= 0; --k) {
        const qsizetype dot = name[k].field == Field::none ? name[k].literal.lastIndexOf(u'.') : -1;
        if (dot < 0)
            continue;
        result.stem_ = name.first(k);
        if (dot > 0)
            result.stem_.append(Piece{.literal = name[k].literal.first(dot), .field = Field::none});
        result.extension_ = Pieces{{.literal = name[k].literal.sliced(dot), .field = Field::none}} +
                            name.sliced(k + 1);
        break;
    }
    return result;
}

QString NameTemplate::text_of(const Pieces& pieces, const Recording& recording) {
    QString text;
    for (const Piece& piece : pieces) {
        switch (piece.field) {
        case Field::none:
            text += piece.literal;
            break;
        case Field::song:
            text += recording.song_name;
            break;
        case Field::nick:
            text += recording.nick;
            break;
        case Field::id:
            text += share_id(recording);
            break;
        case Field::ext:
            // The template writes its own dot, so the leading one is dropped: ".m4a" becomes
            // "m4a".
            text += media_extension(recording.kind).sliced(1);
            break;
        }
    }
    return text;
}

QStringList NameTemplate::folders(const Recording& recording, FileNameRules rules) const {
    QStringList names;
    for (const Pieces& folder : folders_)
        names.append(fitted_file_name(text_of(folder, recording), {}, {}, rules));
    return names;
}

QString NameTemplate::file_name(const Recording& recording, int copy, FileNameRules rules) const {
    // Copy 1 has no tag; copy 2 gets " (2)".
    const QString tag = copy > 1 ? u" (%1)"_s.arg(copy) : QString();
    if (default_)
        return recording_file_name(recording.song_name, recording.nick, tag,
                                   media_extension(recording.kind), rules);
    // A field such as {nick} can be of any length, so an extension holding one may be shortened,
    // while one of literals and {ext} is kept.
    const bool from_page =
        std::any_of(extension_.cbegin(), extension_.cend(), [](const Piece& piece) {
            return piece.field != Field::none && piece.field != Field::ext;
        });
    return fitted_file_name(text_of(stem_, recording), tag, text_of(extension_, recording), rules,
                            from_page ? ExtensionLength::shortened : ExtensionLength::kept);
}

} // namespace tervalo
