/*
 * Collects a transfer's log lines and hands them on in order when flushed. Without a log, nothing
 * is collected. tell_request adds the address and connection of each request, and tell_end adds
 * the timings and flushes, so it belongs after the transfer.
 */
#include "net/transfer_log.h"

#include "net/curl_library.h"
#include "net/web_address.h"

#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// libcurl's time of a step, in microseconds, as seconds for people.
QString seconds_of(CURL* easy, CURLINFO info) {
    // Stays 0, shown as "0.000 s", if libcurl gives no time.
    curl_off_t microseconds = 0;
    libcurl().easy_getinfo(easy, info, &microseconds);
    return TransferDetail::tr("%1 s").arg(double(microseconds) / 1e6, 0, 'f', 3);
}

} // namespace

void TransferLines::tell(const QString& line) {
    if (log_)
        untold_.append(line);
}

void TransferLines::flush() {
    if (!log_)
        return;
    // The list is emptied before the first line is told, so a line that the log itself adds waits
    // for the next flush instead of changing the list being walked.
    const QStringList lines = std::exchange(untold_, {});
    for (const QString& line : lines)
        (*log_)(line);
}

void TransferLines::tell_request(CURL* easy, const char* address, int port) {
    if (!log_)
        return;
    const char* target = nullptr;
    libcurl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &target);
    long made = 0;
    libcurl().easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &made);
    // The count runs over the whole transfer, redirects included, so only a rise since the last
    // request means a new connection: counts of 1, 1 and 2 read as opened, reused, opened.
    const bool opened = made > connections_;
    connections_ = made;
    tell(u"GET "_s + address_without_credentials(QUrl::fromEncoded(target ? target : "")));
    const QString host = QString::fromUtf8(address ? address : "");
    tell(opened ? TransferDetail::tr("connection to %1 port %2 opened").arg(host).arg(port)
                : TransferDetail::tr("connection to %1 port %2 reused").arg(host).arg(port));
}

void TransferLines::tell_end(CURL* easy) {
    // libcurl measures each of these from the start of the transfer, so they are not to be added
    // up; the TLS time is 0 when there was no handshake.
    tell(TransferDetail::tr("timings: name lookup %1, connect %2, TLS %3, first byte %4, "
                            "total %5")
             .arg(seconds_of(easy, CURLINFO_NAMELOOKUP_TIME_T),
                  seconds_of(easy, CURLINFO_CONNECT_TIME_T),
                  seconds_of(easy, CURLINFO_APPCONNECT_TIME_T),
                  seconds_of(easy, CURLINFO_STARTTRANSFER_TIME_T),
                  seconds_of(easy, CURLINFO_TOTAL_TIME_T)));
    flush();
}

} // namespace tervalo
