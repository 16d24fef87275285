#pragma once

#include "net/rate_budget.h"
#include "net/task_context.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Fetching a web address on the calling thread, within limits that no server can talk around.
namespace tervalo {

// Told of a transfer's steps, one line each, on the transfer's thread and never from inside
// libcurl: each request and redirect, the proxy, the connection opened or reused, each status
// and the timings. No line holds credentials: addresses go without their user and password,
// and no request header is told.
using TransferLog = std::function<void(const QString& line)>;

// The words of those lines, written in English as `TransferDetail::tr("...")`, as the failures'
// details are (FailureDetail); a program may load a catalogue that gives them in its user's
// language. Methods, addresses and status lines stay as the protocol has them.
struct TransferDetail {
    Q_DECLARE_TR_FUNCTIONS(TransferDetail)
};

// How patient a transfer is, how much of a page it takes, and which way it goes.
struct TransferSettings {
    // A connection that is not made within this fails: the name lookup, the TCP and TLS
    // handshakes and a proxy's tunnel. The stall limit and the low-speed rule run from the moment
    // the first connection is made, so a slow handshake is not told as a stall.
    std::chrono::milliseconds connect_limit{30'000};
    // A transfer that receives nothing for this long fails.
    std::chrono::milliseconds stall_limit{30'000};
    // A transfer that receives less than low_speed_bytes in any low_speed_window fails, so a
    // server that drips a little now and then cannot hold a task for hours: every byte restarts
    // the stall clock. By default, slower than 1 KiB/s over a whole minute; a recording of a few
    // MiB would take hours at that speed. 0 bytes turns the rule off.
    qint64 low_speed_bytes = 60 * 1024;
    std::chrono::milliseconds low_speed_window{60'000};
    // A share page larger than this fails as soon as it passes it. Real pages are well under
    // 1 MiB; a page that never ends would otherwise fill the memory. Its data, parsed, takes up
    // to about 80 times its size (a page of nested one-element arrays), so the limit also
    // bounds the memory that reading one page takes, to about 256 MiB.
    qint64 page_limit = 3 * 1024 * 1024;
    // The proxy to go through rather than the one the system chooses ("http://host:port", any
    // scheme libcurl takes for a proxy), or an empty text for none at all. Unset: the system's.
    std::optional<QString> proxy{};
    // Null: nothing is told. Shared, so that settings stay cheap to copy and to compare.
    std::shared_ptr<const TransferLog> log{};
    // The rate that a recording's transfer keeps to together with every other that holds the
    // same budget; none for no limit. Pages, a few hundred KiB that libcurl may be decoding, are
    // not held back. Time that the budget holds a transfer back counts neither for the stall
    // limit nor for the low-speed rule, which judge the server alone.
    std::shared_ptr<RateBudget> rate_budget{};

    friend bool operator==(const TransferSettings&, const TransferSettings&) = default;
};

// What the body is for, which decides what counts as a whole answer.
enum class Body {
    // A share page: an error page is read like any other, the body may come compressed, and it
    // is held to the page limit as it is decoded, so that a small archive bomb stops there.
    page,
    // A recording, saved byte for byte: only a 200-299 answer other than 206 counts, a web page
    // (Content-Type text/html: a captive portal, a login wall) is not a recording, and the
    // body is asked for uncompressed, because a body decompressed on the way has no length to
    // check it against, the only sign that it was cut off. A body compressed all the same is
    // refused.
    recording,
};

// What a finished GET tells beyond its body.
struct HttpAnswer {
    int status = 0;
    QByteArray content_type;
    QUrl url;           // the address that answered, after redirects
    qint64 length = -1; // the Content-Length, which the body matched; -1 when there was none
    // The seconds that Retry-After asks to wait before another try, as a number or a date
    // (0 for a date past); -1 without one.
    int retry_after = -1;
    // Where the body starts in the whole: the `from` of a Continuation that the server granted,
    // 0 for a whole body.
    qint64 from = 0;
    // What tells this version of the body from another, for a later Continuation: its ETag, or
    // its Last-Modified date when it has no ETag that If-Range can take (a weak one); empty when
    // it has neither, or neither as HTTP writes it (validator_kind).
    QByteArray validator;
};

// The rest of a recording whose first `from` bytes are at hand from an answer that carried
// `validator`. The server is asked for "bytes=from-" if the body is still that version
// (If-Range); its answer is taken as the rest only when it is a 206 whose Content-Range starts
// at `from` and runs to the end of a consistent whole. Any other answer that a whole body may
// follow (a 200 for a changed or unranged body, a 206 of another range, a 416) starts the body
// again from its first byte. A `from` of 0, or a validator that If-Range cannot take
// (is_range_validator), empty included, asks for the whole.
struct Continuation {
    qint64 from = 0;
    QByteArray validator;
};

// Takes the body chunk by chunk as it arrives. A Failure thrown from it ends the transfer and
// reaches the caller of http_get.
using BodySink = std::function<void(QByteArrayView chunk)>;
// Told of the body's bytes received so far and its whole size, -1 while that is unknown. Both
// count from the body's start: a continuation's `from` bytes were there before the transfer.
using Progress = std::function<void(qint64 received, qint64 total, qint64 from)>;
// Told of a recording's answer once it is checked, before the first byte of its body goes to
// the sink. A Failure thrown from it ends the transfer and reaches the caller of http_get.
using HeadSink = std::function<void(const HttpAnswer& head)>;

// One GET: where, what for, within which limits, from where on, and who takes what arrives.
struct HttpRequest {
    QUrl url;
    Body body = Body::page;
    TransferSettings settings{};
    // For a recording only (see there); none asks for the whole body.
    Continuation continuation{};
    BodySink sink{};
    Progress progress{};
    HeadSink on_head{};
};

// Blocking GET on the calling thread, over HTTP/1.1 and without cookies, through the task's
// libcurl session, so that the pages and recordings one task fetches one after another reuse
// their connection. The proxy is the settings', else the one Qt would use for the address, else
// the one the environment names as curl reads it (use_proxy_for), and the certificates
// trusted are the system's and those the program added to Qt's default TLS configuration.
// Redirects are followed (never back to http once a step was https) and certificates verified.
// The body goes to the sink as it arrives; a recording that is refused fails before a byte is
// written. Fails on any transport error, a connection not made within the connect limit, an
// answer libcurl cannot read (headers over its limit, a reply that is no HTTP), an answer whose
// Content-Length values disagree, a body shorter than its Content-Length, a stall, a transfer
// below the low-speed rule, a page over the page limit, a failure thrown by the sink, or when
// the task's stop is requested, which ends it at once whatever the name lookup or the rate
// budget under way does. What arrived of a recording before its transfer broke still goes to
// the sink, unless the sink failed itself. A recording may be a continuation (see there);
// progress then counts the whole body.
HttpAnswer http_get(const HttpRequest& request, TaskContext& context);

} // namespace tervalo
