#pragma once

#include <QString>

// Text as a terminal shows it.
namespace tervalo::cli {

// `text` with every control character (C0, DEL and C1) written out as an escape such as
// "\x1b" or "\u009b", so that text from a page can neither move the cursor, clear the screen
// nor retitle the window, nor start a line of its own that a script would take for the
// program's. Line feeds are escaped too: callers split their own lines first. So are the
// invisible characters that change how a line reads (see is_deceptive).
QString terminal_safe(const QString& text);

// Whether `c` is a character that a reader cannot see but that changes what a text seems to
// say: the bidirectional marks, embeddings, overrides and isolates, which can show
// "evil\u202e4pm.exe" as "evilexe.mp4", and the zero-width characters.
bool is_deceptive(char32_t c);

// The columns that `text` takes on a terminal: two for each wide character of East Asian
// scripts, full-width forms and emoji, one for the rest.
int columns_of(const QString& text);

// `text` cut to at most `columns`, with "…" where it was cut.
QString fit(const QString& text, int columns);

// Whether a line may break between `before` and `after` with no space between them: beside a
// wide character, as Chinese text breaks, but never before closing punctuation ("。", "）") nor
// after opening punctuation ("（"), which stay with the character they belong to.
bool may_break_between(char32_t before, char32_t after);

// `text` (one paragraph) in lines of at most `columns`: broken at spaces and where
// may_break_between allows; a word wider than a line is cut.
QStringList wrap(const QString& text, int columns);

} // namespace tervalo::cli
