#pragma once

#include <QString>
#include <QUrl>

// What the program takes as a web address, and how it shows one.
namespace tervalo {

// The longest address taken. Real share links and recording addresses are a few hundred bytes;
// libcurl refuses addresses over 8 MB only when it is handed one, which would be told as an
// unexpected error rather than as no address.
constexpr qsizetype longest_web_address = 64 * 1024;

// Parses `text` as a web address and checks that it is http or https with a host and no longer
// than longest_web_address; anything else (file:, ftp:, no scheme) is a Failure, so no page can
// make the tool read a local file.
QUrl web_address(const QString& text);

// `address` as it may be shown, printed or kept in a file's mark: without the user name and
// password that an address may carry, as browsers do. Text that is no address stays as it is.
QString address_without_credentials(const QString& address);
QString address_without_credentials(const QUrl& url);

} // namespace tervalo
