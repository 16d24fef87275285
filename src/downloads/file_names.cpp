#include "downloads/file_names.h"

#include "downloads/partial_files.h"
#include "downloads/temporary_files.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <functional>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// Room kept as earlier versions kept it for a temporary file's suffix (temporary files now cut
// their own names to fit), so that long names stay as they were and a later run finds the files
// of an earlier one under the same names.
constexpr qsizetype temporary_suffix = 7;

// Characters that change how the text around them is shown without showing themselves: the
// bidirectional marks, embeddings, overrides and isolates, the zero-width characters and the
// invisible operators. In a name they make "evil\u202e-\u202eexe_.m4a" read as an .exe, or two
// names that look the same name two files.
bool invisible(char16_t c) {
    return c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

bool forbidden(char16_t c, FileNameRules rules) {
    if (c == u'/' || c == u'\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f) || invisible(c))
        return true;
    return rules == FileNameRules::windows && QStringView(u"<>:\"|?*").contains(QChar(c));
}

// A surrogate without its partner is no character: file systems would store U+FFFD or refuse
// it, and the name reported would not be the file's.
bool lone_surrogate(const QString& name, qsizetype i) {
    const QChar c = name[i];
    if (c.isHighSurrogate())
        return i + 1 >= name.size() || !name[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !name[i - 1].isHighSurrogate();
    return false;
}

QString replace_forbidden(QString name, FileNameRules rules) {
    // macOS keeps names as given but takes a name and its other normalisation for one file;
    // written in one form, a name is measured and compared as it is stored.
    if (rules == FileNameRules::macos)
        name = name.normalized(QString::NormalizationForm_C);
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (forbidden(name[i].unicode(), rules) || lone_surrogate(name, i))
            name[i] = file_name_replacement;
    }
    return name;
}

bool is_device_name(QStringView stem) {
    static const QStringList devices = [] {
        QStringList names{u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
        for (const QString& digit : {u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s,
                                     u"8"_s, u"9"_s, u"\u00b9"_s, u"\u00b2"_s, u"\u00b3"_s}) {
            names.append(u"COM"_s + digit);
            names.append(u"LPT"_s + digit);
        }
        return names;
    }();
    // Windows also ignores spaces before the dot: "CON .txt" is the console too.
    while (stem.endsWith(u' '))
        stem.chop(1);
    return devices.contains(stem.toString(), Qt::CaseInsensitive);
}

// What Windows would change or refuse in a name made only of allowed characters.
QString windows_fixups(QString name) {
    for (qsizetype i = name.size() - 1; i >= 0 && (name[i] == u'.' || name[i] == u' '); --i)
        name[i] = file_name_replacement;
    const qsizetype dot = name.indexOf(u'.');
    const qsizetype stem_end = dot < 0 ? name.size() : dot;
    if (is_device_name(QStringView(name).first(stem_end)))
        name.insert(stem_end, file_name_replacement);
    return name;
}

qsizetype name_size(QStringView text, FileNameRules rules) {
    if (rules == FileNameRules::windows)
        return text.size();
    qsizetype bytes = 0;
    for (const char32_t c : text.toUcs4())
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return bytes;
}

// The longest start of `text` that takes at most `budget` units, cut between characters as
// people see them: a letter keeps its combining accents, an emoji its modifiers and joiners.
QString fitted(const QString& text, qsizetype budget, FileNameRules rules) {
    if (name_size(text, rules) <= budget)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype used = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const qsizetype size = name_size(QStringView(text).sliced(end, next - end), rules);
        if (used + size > budget)
            break;
        used += size;
        end = next;
    }
    return text.first(end);
}

// A name that starts with '-' is taken for an option by the programs it is handed to, as in
// "rm *.m4a"; the first '-' becomes the replacement character, which takes as many units.
QString without_leading_dash(QString name) {
    if (name.startsWith(u'-'))
        name[0] = file_name_replacement;
    return name;
}

// A name of dots alone names a folder, not a file of its own; Windows' fix-ups have replaced
// trailing dots already.
QString without_dots_alone(QString name) {
    if (name.isEmpty())
        return QString(QChar(file_name_replacement));
    if (name.count(u'.') == name.size())
        name.fill(file_name_replacement);
    return name;
}

// A name of the temporary files' pattern would be removed as a left-over a day on, and one of the
// partial files' pattern continued as a partial: its leading '.' becomes the replacement
// character, which takes as many units.
QString without_own_patterns(QString name) {
    if (is_temporary_file_name(name) || is_partial_file_name(name))
        name[0] = file_name_replacement;
    return name;
}

// The name that `make` makes for the largest budget, in units, under which it fits with room for
// a temporary file's suffix. The characters that the fix-ups add after fitting must fit too: a
// later round leaves room for them. Below `least` the name no longer shrinks, and is taken as it
// is.
QString largest_fitting(qsizetype least, FileNameRules rules,
                        const std::function<QString(qsizetype budget)>& make) {
    for (qsizetype budget = longest_file_name - temporary_suffix;; --budget) {
        const QString name = make(budget);
        if (name_size(name, rules) <= longest_file_name - temporary_suffix || budget <= least)
            return name;
    }
}

} // namespace

QString utf8_start(QString name, qsizetype bytes) {
    while (name.toUtf8().size() > bytes)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    return name;
}

QString safe_file_name(const QString& name, FileNameRules rules) {
    const QString safe = without_leading_dash(replace_forbidden(name, rules));
    return without_own_patterns(
        without_dots_alone(rules == FileNameRules::windows ? windows_fixups(safe) : safe));
}

QString fitted_file_name(const QString& stem, const QString& tag, const QString& extension,
                         FileNameRules rules, ExtensionLength extension_length) {
    const QString safe_stem = replace_forbidden(stem, rules);
    const QString safe_tag = replace_forbidden(tag, rules);
    const QString safe_extension = replace_forbidden(extension, rules);
    const qsizetype tag_size = name_size(safe_tag, rules);
    const bool kept = extension_length == ExtensionLength::kept;
    return largest_fitting(
        kept ? tag_size + name_size(safe_extension, rules) : tag_size, rules,
        [&](qsizetype budget) {
            const qsizetype room = std::max<qsizetype>(0, budget - tag_size);
            // Half of the room at least, more where the stem leaves it.
            const QString ending =
                safe_tag +
                (kept ? safe_extension
                      : fitted(safe_extension,
                               std::max(room / 2, room - name_size(safe_stem, rules)), rules));
            const qsizetype stem_room = std::max<qsizetype>(0, budget - name_size(ending, rules));
            return safe_file_name(fitted(safe_stem, stem_room, rules) + ending, rules);
        });
}

QString recording_file_name(const QString& song, const QString& nick, const QString& tag,
                            const QString& extension, FileNameRules rules) {
    const QString safe_song = replace_forbidden(song, rules);
    const QString safe_nick = replace_forbidden(nick, rules);
    const QString safe_tag = replace_forbidden(tag, rules);
    const qsizetype ending = name_size(safe_tag + extension, rules);
    const qsizetype nick_part = 1 + name_size(safe_nick, rules) + ending;
    return largest_fitting(ending, rules, [&](qsizetype budget) {
        QString name;
        if (nick_part <= budget)
            name = fitted(safe_song, budget - nick_part, rules) + u'-' + safe_nick;
        else
            name = u'-' + fitted(safe_nick, budget - ending - 1, rules);
        name = without_leading_dash(name + safe_tag);
        return (rules == FileNameRules::windows ? windows_fixups(name) : name) + extension;
    });
}

QString file_name_key(const QString& name, FileNameRules rules) {
    switch (rules) {
    case FileNameRules::posix:
        return name;
    case FileNameRules::macos:
        return name.normalized(QString::NormalizationForm_C).toCaseFolded();
    case FileNameRules::casefold:
    case FileNameRules::windows:
        return name.toCaseFolded();
    }
    return name;
}

} // namespace tervalo
