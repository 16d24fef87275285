#include "net/http_get.h"

#include "net/answer_checks.h"
#include "net/answer_headers.h"
#include "net/budget_hold.h"
#include "net/continuation.h"
#include "net/curl_library.h"
#include "net/curl_session.h"
#include "net/failure.h"
#include "net/transfer_clocks.h"
#include "net/transfer_failures.h"
#include "net/transfer_log.h"
#include "net/validators.h"
#include "net/web_address.h"
#include "net/workers.h"

#include <algorithm>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// The longest wait for the network between two looks at the limits. A stop request does not
// wait for it: it wakes the poll.
constexpr int poll_step_ms = 500;

// One transfer: checks the answer before its first byte goes to the sink, gathers the body into
// large pieces, keeps to the limits, and remembers the first failure, which must not be thrown
// through libcurl.
class Transfer {
public:
    Transfer(CURL* easy, const HttpRequest& request)
        : easy_(easy)
        , request_(request)
        // A validator outside HTTP's grammar is never sent: a line break in it would add
        // headers of its own to the request.
        , continuation_(request.body == Body::recording &&
                                is_range_validator(request.continuation.validator)
                            ? request.continuation
                            : Continuation())
        , clocks_(request.settings)
        , hold_(request.body == Body::recording ? request.settings.rate_budget.get() : nullptr)
        , lines_(request.settings.log) {
        if (request.body == Body::recording)
            gathered_.reserve(curl_gather_size);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // libcurl keeps the error buffer's and the headers' addresses until it is told others.
    ~Transfer() {
        libcurl().easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
        if (range_headers_)
            libcurl().easy_setopt(easy_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    }

    // Whether the server answered a continuation with something other than its rest, after
    // which the whole body is to be asked for.
    bool range_refused() const { return range_refused_; }

    void set_up(const CurlSession& session, Workers& workers) {
        const auto set = [this](CURLoption option, auto value) {
            check(libcurl().easy_setopt(easy_, option, value));
        };
        const QUrl& url = request_.url;
        set(CURLOPT_URL, url.toEncoded().constData());
        // Never from https to http. libcurl decides by the first address only; a chain that
        // reaches https later is held to it by take_header_line.
        set(CURLOPT_REDIR_PROTOCOLS_STR, url.scheme() == u"https"_s ? "https" : "http,https");
        set(CURLOPT_CONNECTTIMEOUT_MS, long(request_.settings.connect_limit.count()));
        if (request_.body == Body::page) {
            // Whatever libcurl can decode; the page limit holds the decoded page.
            set(CURLOPT_ACCEPT_ENCODING, "");
            set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        } else {
            // Bytes compressed on the way are not the recording's bytes, and a decoded body has
            // no length to check it against. No decoding, so a body encoded all the same reaches
            // the check as it came.
            set(CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr));
            if (continuation_.from > 0)
                range_headers_.emplace(continuation_);
            set(CURLOPT_HTTPHEADER,
                range_headers_ ? range_headers_->list() : session.identity_headers());
        }
        set(CURLOPT_ERRORBUFFER, error_text_);
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
        set(CURLOPT_PREREQDATA, this);
        const QString proxy =
            use_proxy_for(easy_, url, request_.settings.proxy, workers, session.stop());
        lines_.tell(proxy.isEmpty() ? TransferDetail::tr("no proxy")
                                    : TransferDetail::tr("proxy %1").arg(proxy));
    }

    // Runs the transfer on `session` until it ends, fails, or its stop is requested. While the
    // rate budget holds it back, nothing is read and neither the stall limit nor the low-speed
    // rule runs: their clocks leave that time out.
    CURLcode run(const CurlSession& session) {
        CURLM* const multi = session.multi();
        int running = 1;
        while (!failure_) {
            check(libcurl().multi_perform(multi, &running));
            lines_.flush();
            if (failure_ || running == 0)
                break;
            if (session.stop().requested()) {
                fail(transfer_failure(FailureKind::stopped, FailureDetail::tr("stopped"),
                                      request_.url));
                break;
            }
            // Until then the connect limit, which libcurl keeps, is the one that holds.
            if (!clocks_.is_connected()) {
                poll(multi, poll_step_ms);
                continue;
            }
            if (hold_.held()) {
                const qint64 left = hold_.release_at() - clocks_.now();
                if (left <= 0)
                    release();
                else
                    poll(multi, std::min<qint64>(left, poll_step_ms));
                continue;
            }
            if (auto broken = clocks_.broken(request_.url)) {
                fail(*broken);
                break;
            }
            poll(multi, clocks_.next_look(poll_step_ms));
        }
        int left = 0;
        while (const CURLMsg* message = libcurl().multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
                return message->data.result;
        }
        return CURLE_OK;
    }

    // Tells the timings of the transfer that ended, and whatever is still untold.
    void tell_end() { lines_.tell_end(easy_); }

    // Ends the transfer that libcurl reported with `code`: the answer when it is whole, its
    // Failure otherwise.
    HttpAnswer finish(CURLcode code) {
        if (failure_ || code != CURLE_OK) {
            // What arrived before the transfer broke is the sink's to keep, as far as it was
            // taken.
            if (!sink_failed_ && head_taken_ && !range_refused_)
                hand_over();
            if (failure_)
                std::rethrow_exception(failure_);
            throw broken_transfer(code, {.url = request_.url,
                                         .body = request_.body,
                                         .connect_limit = request_.settings.connect_limit,
                                         .connected = clocks_.is_connected(),
                                         .answer_begun = head_taken_,
                                         .downgraded = downgraded(),
                                         .redirect = !headers_.location.isEmpty(),
                                         .error_text = error_text_});
        }
        take_head();
        hand_over();
        // libcurl fails a body shorter than its Content-Length by itself, counting the bytes as
        // they came; a decoded page is longer than that.
        if (!decoded_)
            check_received(received_, answer_.length, request_.url);
        report_progress();
        return answer_;
    }

private:
    static void poll(CURLM* multi, qint64 wait_ms) {
        check(libcurl().multi_poll(multi, nullptr, 0, int(wait_ms), nullptr));
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* const transfer = static_cast<Transfer*>(self);
        const QByteArrayView line(data, qsizetype(size * count));
        return transfer->guarded([&] { transfer->take_header_line(line); }) ? size * count : 0;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* const transfer = static_cast<Transfer*>(self);
        const QByteArrayView chunk(data, qsizetype(size * count));
        // The head is judged before the budget holds anything back, so that an answer refused
        // is refused at once rather than after the hold.
        bool hold = false;
        if (!transfer->guarded([&] {
                transfer->take_head();
                hold = transfer->hold_.holds(chunk.size(), transfer->clocks_.now());
            }))
            return 0;
        if (hold)
            return CURL_WRITEFUNC_PAUSE;
        return transfer->guarded([&] { transfer->take_body(chunk); }) ? size * count : 0;
    }

    // Called once a connection is made or found open for the request, before it is sent.
    static int on_connected(void* self, char* address, char*, int port, int) {
        auto* const transfer = static_cast<Transfer*>(self);
        transfer->clocks_.connected();
        return transfer->guarded(
                   [&] { transfer->lines_.tell_request(transfer->easy_, address, port); })
                   ? CURL_PREREQFUNC_OK
                   : CURL_PREREQFUNC_ABORT;
    }

    // Runs a step of a libcurl callback, through which no exception may pass: the failure is
    // kept for finish, and false tells the callback to end the transfer.
    template <typename Step> bool guarded(const Step& step) noexcept {
        try {
            step();
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
    }

    // Goes on with a transfer that the budget held back; the chunk held comes to on_body again,
    // here or at the next perform. When on_body refuses it here, libcurl tells a write error of
    // its own: the failure kept is the one that counts, and finish throws it.
    void release() {
        clocks_.left_out(hold_.release(clocks_.now()));
        const CURLcode code = libcurl().easy_pause(easy_, CURLPAUSE_CONT);
        if (!failure_)
            check(code);
    }

    // Keeps what the checks need of the answer under way; a redirect's headers are dropped when
    // the next answer begins.
    void take_header_line(QByteArrayView line) {
        clocks_.arrived();
        switch (headers_.take(line)) {
        case AnswerHeaders::Line::status: {
            lines_.tell(QString::fromLatin1(line.trimmed()));
            const char* address = nullptr;
            if (libcurl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK &&
                address && QUrl::fromEncoded(address).scheme() == u"https"_s)
                reached_https_ = true;
            break;
        }
        case AnswerHeaders::Line::location:
            refuse_downgrade();
            lines_.tell(
                TransferDetail::tr("redirect to %1")
                    .arg(address_without_credentials(QString::fromLatin1(headers_.location))));
            break;
        case AnswerHeaders::Line::other:
            break;
        }
    }

    bool downgraded() const { return reached_https_ && headers_.redirects_to_http(); }

    // Once a step of the chain was https, a redirect back to http is refused before libcurl
    // follows it. A relative Location stays on the scheme it came from.
    void refuse_downgrade() const {
        long status = 0;
        libcurl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status <= 399 && downgraded())
            throw transfer_failure(
                FailureKind::insecure_redirect,
                FailureDetail::tr("redirect from https to %1")
                    .arg(address_without_credentials(QString::fromUtf8(headers_.location))),
                request_.url);
    }

    void take_body(QByteArrayView chunk) {
        clocks_.arrived(chunk.size());
        take_head();
        received_ += chunk.size();
        if (request_.body == Body::page) {
            if (received_ > request_.settings.page_limit)
                throw over_page_limit(request_.settings.page_limit, request_.url);
            // A page is only held in memory, where gathering would cost one more copy.
            give(chunk);
        } else {
            gathered_.append(chunk);
            if (gathered_.size() >= curl_gather_size)
                hand_over();
        }
        report_progress();
    }

    void report_progress() const {
        if (request_.progress)
            request_.progress(answer_.from + received_,
                              answer_.length < 0 ? -1 : answer_.from + answer_.length,
                              answer_.from);
    }

    void hand_over() {
        if (gathered_.isEmpty())
            return;
        give(gathered_);
        gathered_.resize(0);
    }

    void give(QByteArrayView bytes) {
        try {
            request_.sink(bytes);
        } catch (...) {
            sink_failed_ = true;
            throw;
        }
    }

    // Decides on the answer once, before the first byte of the body goes to the sink.
    void take_head() {
        if (head_taken_)
            return;
        head_taken_ = true;
        read_answer();
        if (request_.body == Body::recording) {
            answer_.validator = headers_.validator();
            if (continuation_.from > 0 && judge_range(answer_, headers_.content_range,
                                                      continuation_) == RangeAnswer::refused) {
                range_refused_ = true;
                throw not_the_rest(answer_, headers_.content_range);
            }
            check_recording_answer(answer_, headers_.encoding);
            if (request_.on_head)
                request_.on_head(answer_);
            return;
        }
        if (answer_.length > request_.settings.page_limit)
            throw over_page_limit(request_.settings.page_limit, request_.url);
        decoded_ = headers_.encoded();
        // The length of what reaches the sink is not known before it has all come.
        if (decoded_)
            answer_.length = -1;
    }

    // The answer's status, type, address after redirects, length and Retry-After.
    void read_answer() {
        long status = 0;
        libcurl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        answer_.status = int(status);
        const char* type = nullptr;
        if (libcurl().easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            answer_.content_type = type;
        const char* address = nullptr;
        answer_.url =
            libcurl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address
                ? QUrl::fromEncoded(address)
                : request_.url;
        answer_.length = agreed_length(headers_.lengths, answer_.url);
        answer_.retry_after = headers_.retry_after_seconds();
    }

    void fail(const Failure& failure) { failure_ = std::make_exception_ptr(failure); }

    CURL* const easy_;
    const HttpRequest& request_;
    const Continuation continuation_; // from 0 when the whole is asked for
    TransferClocks clocks_;
    BudgetHold hold_;
    TransferLines lines_;
    std::optional<RangeHeaders> range_headers_;
    AnswerHeaders headers_; // of the answer under way

    char error_text_[CURL_ERROR_SIZE] = {};
    HttpAnswer answer_;
    bool head_taken_ = false;
    bool range_refused_ = false;
    bool sink_failed_ = false;
    bool decoded_ = false;       // a page that libcurl decodes on the way
    bool reached_https_ = false; // a step of the redirect chain was https
    qint64 received_ = 0;
    QByteArray gathered_;
    std::exception_ptr failure_;
};

// Keeps the easy handle on the multi handle while one transfer runs; taking it off ends a
// transfer that has not.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy)
        : multi_(multi)
        , easy_(easy) {
        check(libcurl().multi_add_handle(multi, easy));
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached() { libcurl().multi_remove_handle(multi_, easy_); }

private:
    CURLM* const multi_;
    CURL* const easy_;
};

// One request; none when a continuation was refused.
std::optional<HttpAnswer> get_once(const HttpRequest& request, TaskContext& context) {
    if (context.stop().requested())
        throw transfer_failure(FailureKind::stopped, FailureDetail::tr("stopped before"),
                               request.url);
    CurlSession& session = context.session();
    Transfer transfer(session.easy(), request);
    transfer.set_up(session, context.workers());
    CURLcode code = CURLE_OK;
    {
        const Attached attached(session.multi(), session.easy());
        code = transfer.run(session);
    }
    transfer.tell_end();
    try {
        return transfer.finish(code);
    } catch (const Failure&) {
        if (transfer.range_refused())
            return std::nullopt;
        throw;
    }
}

} // namespace

HttpAnswer http_get(const HttpRequest& request, TaskContext& context) {
    if (auto answer = get_once(request, context))
        return *answer;
    HttpRequest whole = request;
    whole.continuation = {};
    return *get_once(whole, context);
}

} // namespace tervalo
