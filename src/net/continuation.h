#pragma once

#include "net/failure.h"
#include "net/http_get.h"

#include <QByteArray>

#include <curl/curl.h>

// Asking for the rest of a recording, and judging whether the answer is that rest.
namespace tervalo {

// The request headers of a continuation, "Accept-Encoding: identity" as for every recording,
// the range, and the version it must be the rest of (If-Range), in a list libcurl takes. It
// must outlive the transfer that sends it.
class RangeHeaders {
public:
    explicit RangeHeaders(const Continuation& continuation);
    RangeHeaders(const RangeHeaders&) = delete;
    RangeHeaders& operator=(const RangeHeaders&) = delete;
    ~RangeHeaders();

    curl_slist* list() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// What an answer to a continuation is.
enum class RangeAnswer {
    whole,   // no range answer at all: a 200, or a failure of its own
    rest,    // the rest asked for
    refused, // any other range answer: the whole is to be asked for again
};

// Takes a 206 as the rest asked for when its Content-Range `content_range` is
// "bytes from-(total-1)/total", its length, if it has one, is what that leaves, and its own
// validator is the one the part kept was sent with: a server that ignores If-Range may send
// the rest of another version. The rest sets `answer`'s `from` and `length` to its part of the
// whole.
RangeAnswer judge_range(HttpAnswer& answer, const QByteArray& content_range,
                        const Continuation& asked);

// The Failure of an answer that judge_range refused.
Failure not_the_rest(const HttpAnswer& answer, const QByteArray& content_range);

} // namespace tervalo
