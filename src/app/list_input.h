#pragma once

#include <QString>
#include <QtGlobal>

class QMimeData;

// Links that reach the download list many at once: pasted on it, dropped on it, or several in
// the single-link box.
namespace tervalo {

struct MainWindow;

// How much of a dropped text file is read: far more than any list of share links, and little
// enough to read at once on the UI thread.
inline constexpr qint64 dropped_file_limit = 1 << 20;

// The text that dropped or pasted data brings. Local files bring the text of those named
// "*.txt" (their first dropped_file_limit bytes, as UTF-8, a byte order mark or not) and
// nothing of the others, web addresses themselves; other data its plain text, else its
// addresses, one a line.
QString offered_text(const QMimeData& data);

// Adds a row for every share link in `text`, in order, one song page after another on one
// worker (add_links).
void add_links_to_list(MainWindow& window, const QString& text);

// "添加到列表" with several links in the single-link box: adds them as add_links_to_list does
// and clears the box once every one was added.
void add_links_from_box(MainWindow& window);

// Ctrl+V and drops on the list add the links that they bring; a drop on the single-link box
// puts what it brings in place of the box's text.
void bind_list_input(MainWindow& window);

} // namespace tervalo
