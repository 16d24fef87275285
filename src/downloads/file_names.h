#pragma once

#include "system/platform.h"

#include <QString>

// Naming a recording's file so that any file system of the platform takes the name as it is.
namespace tervalo {

// Stands in a file name for every character that may not.
inline constexpr char16_t file_name_replacement = u'_';

// The longest name the file systems take, in their units: bytes of UTF-8, or UTF-16 code units
// on Windows, of which a name never has more than it has bytes of UTF-8.
inline constexpr qsizetype longest_file_name = 255;

// The longest start of `name` that takes at most `bytes` bytes of UTF-8, cut between code
// points: the measure of every file system, whatever the platform.
QString utf8_start(QString name, qsizetype bytes);

// `name` made safe to stand as a file name directly inside a folder: slash, backslash, the
// control characters (C0, DEL and C1: U+0000-U+001F, U+007F-U+009F), the bidirectional marks,
// overrides and isolates, the zero-width characters and a surrogate without its partner are
// replaced under every rule, so that nothing in a name can end it early, reach another folder
// or make it read as another name; so is a leading '-', which programs take for an option, and
// the leading '.' of a name of the temporary or partial files' patterns (is_temporary_file_name,
// is_partial_file_name), which would be taken for one of those.
// Under the Windows rules the characters Windows forbids are replaced too, so are trailing dots
// and spaces (Windows drops them without a word), and a device name before the first dot (CON,
// NUL, COM1, ...) gets a replacement character after it, since Windows opens the device
// instead of a file. A name of dots alone ("." or "..", which name this folder and the one
// above it) has its dots replaced, and an empty name becomes the replacement character.
QString safe_file_name(const QString& name, FileNameRules rules);

// Whether a name's extension is the program's own, which always stays whole, or comes from a
// page, where it may be of any length.
enum class ExtensionLength { kept, shortened };

// `stem` + `tag` + `extension` made safe as safe_file_name makes a name, and as short as
// recording_file_name keeps its names: when too long, the stem is shortened; the tag always
// stays. An extension that is kept stays whole; one that is shortened is cut to what the stem
// leaves, but to no less than half of what the tag leaves.
QString fitted_file_name(const QString& stem, const QString& tag, const QString& extension,
                         FileNameRules rules,
                         ExtensionLength extension_length = ExtensionLength::kept);

// The file name of a recording: "<song>-<nickname><tag><extension>", made safe. When it would be
// too long for the file system (with room for the temporary file's suffix beside it), the song
// is shortened first, then the nickname; the tag and the extension always stay, and no
// character is split from its accents or modifiers. A name without a song starts with '_'
// instead of '-'.
QString recording_file_name(const QString& song, const QString& nick, const QString& tag,
                            const QString& extension, FileNameRules rules);

// What a file name comes to when the file system compares it: two names with the same key name
// the same file under `rules`.
QString file_name_key(const QString& name, FileNameRules rules);

} // namespace tervalo
