#pragma once

#include <QString>

// Text as a terminal shows it.
namespace tervalo::cli {

// `text` with every control character (C0, DEL and C1) written out as an escape such as
// "\x1b" or "\u009b", so that text from a page can neither move the cursor, clear the screen
// nor retitle the window. Line feeds are escaped too: callers split their lines first.
QString terminal_safe(const QString& text);

// The columns that `text` takes on a terminal: two for each wide character of East Asian
// scripts, full-width forms and emoji, one for the rest.
int columns_of(const QString& text);

// `text` cut to at most `columns`, with "…" where it was cut.
QString fit(const QString& text, int columns);

} // namespace tervalo::cli
