#pragma once

#include <QString>
#include <QStringList>

namespace tervalo {

// The link in what the user pasted. The service's share button copies a whole message, the
// link with words around it; the link is what the tool needs. A text that is a web address by
// itself, one word that may hold letters outside ASCII, is taken whole; otherwise the first
// http or https address in it, which ends at white space, at any character outside ASCII (the
// message's Chinese words and full-width punctuation), or at a closing bracket that it did not
// open or a quote. Either way, sentence punctuation at its end (". , ; : ! ?") is left out. A
// text without one comes back trimmed, as it is, so that reading it fails as any other bad
// link does.
QString share_link(const QString& text);

// Every link in what the user pasted or dropped, in order, each found as share_link finds the
// first: a list of links, one a line, or a chat with several share messages. The same link
// twice comes twice. Empty when the text holds none.
QStringList share_links(const QString& text);

} // namespace tervalo
