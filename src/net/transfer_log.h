#pragma once

#include "net/http_get.h"

#include <QString>
#include <QStringList>

#include <curl/curl.h>
#include <memory>

namespace tervalo {

// What one transfer tells its log (TransferLog). Lines are kept while libcurl runs and told once
// it has returned (flush), never from inside its callbacks.
class TransferLines {
public:
    explicit TransferLines(std::shared_ptr<const TransferLog> log)
        : log_(std::move(log)) {}

    void tell(const QString& line);
    void flush();
    // The request about to be sent on `easy`, after a redirect too, and the connection it goes
    // on to `address` port `port`: libcurl counts the connections it had to make for the
    // transfer.
    void tell_request(CURL* easy, const char* address, int port);
    // The timings of the transfer that ended on `easy`, and whatever is still untold.
    void tell_end(CURL* easy);

private:
    const std::shared_ptr<const TransferLog> log_; // none: nothing is told
    QStringList untold_;
    long connections_ = 0; // that libcurl made for the transfer, as last told
};

} // namespace tervalo
