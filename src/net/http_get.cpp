#include "net/http_get.h"

#include "net/answer_checks.h"
#include "net/curl_library.h"
#include "net/curl_session.h"
#include "net/failure.h"
#include "net/low_speed_rule.h"
#include "net/validators.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// The longest wait for the network between two looks at the limits. A stop request does not
// wait for it: it wakes the poll.
constexpr int poll_step_ms = 500;

// The seconds a Retry-After value asks for: a number of them, or an HTTP date, which is
// RFC 2822's form with "GMT" for its zone, which Qt reads only as "+0000"; -1 for anything else.
int retry_after_seconds(const QByteArray& value) {
    bool number = false;
    const qint64 seconds = value.toLongLong(&number);
    if (number)
        return seconds < 0 ? -1 : int(std::min<qint64>(seconds, INT_MAX));
    QString date = QString::fromLatin1(value);
    if (date.endsWith(u" GMT"_s))
        date = date.chopped(3) + u"+0000"_s;
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    return int(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(when), 0, INT_MAX));
}

// libcurl's time of a step, in microseconds, as seconds for people.
QString seconds_of(CURL* easy, CURLINFO info) {
    curl_off_t microseconds = 0;
    libcurl().easy_getinfo(easy, info, &microseconds);
    return TransferDetail::tr("%1 s").arg(double(microseconds) / 1e6, 0, 'f', 3);
}

// One transfer: checks the answer before its first byte goes to the sink, gathers the body into
// large pieces, keeps to the limits, and remembers the first failure, which must not be thrown
// through libcurl.
class Transfer {
public:
    Transfer(CURL* easy, const QUrl& url, const BodySink& sink, Body body,
             const TransferSettings& settings, const Progress& progress,
             const Continuation& continuation, const HeadSink& on_head)
        : easy_(easy)
        , url_(url)
        , sink_(sink)
        , body_(body)
        , settings_(settings)
        , progress_(progress)
        // A validator outside HTTP's grammar is never sent: a line break in it would add
        // headers of its own to the request.
        , continuation_(body == Body::recording && is_range_validator(continuation.validator)
                            ? continuation
                            : Continuation())
        , on_head_(on_head)
        , budget_(body == Body::recording ? settings.rate_budget.get() : nullptr)
        , speed_rule_(settings.low_speed_bytes, settings.low_speed_window) {
        clock_.start();
        if (body == Body::recording)
            gathered_.reserve(curl_gather_size);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // libcurl keeps the error buffer's and the headers' addresses until it is told others.
    ~Transfer() {
        libcurl().easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
        if (range_headers_) {
            libcurl().easy_setopt(easy_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
            libcurl().slist_free_all(range_headers_);
        }
    }

    // Whether the server answered a continuation with something other than its rest, after
    // which the whole body is to be asked for.
    bool range_refused() const { return range_refused_; }

    void set_up(const CurlSession& session) {
        const auto set = [this](CURLoption option, auto value) {
            check(libcurl().easy_setopt(easy_, option, value));
        };
        set(CURLOPT_URL, url_.toEncoded().constData());
        // Never from https to http. libcurl decides by the first address only; a chain that
        // reaches https later is held to it by take_header_line.
        set(CURLOPT_REDIR_PROTOCOLS_STR, url_.scheme() == u"https"_s ? "https" : "http,https");
        set(CURLOPT_CONNECTTIMEOUT_MS, long(settings_.connect_limit.count()));
        if (body_ == Body::page) {
            // Whatever libcurl can decode; the page limit holds the decoded page.
            set(CURLOPT_ACCEPT_ENCODING, "");
            set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        } else {
            // Bytes compressed on the way are not the recording's bytes, and a decoded body has
            // no length to check it against. No decoding, so a body encoded all the same reaches
            // the check as it came.
            set(CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr));
            set(CURLOPT_HTTPHEADER,
                continuation_.from > 0 ? range_headers() : session.identity_headers());
        }
        set(CURLOPT_ERRORBUFFER, error_text_);
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
        set(CURLOPT_PREREQDATA, this);
        const QString proxy = use_proxy_for(easy_, url_, settings_.proxy, session.stop());
        tell(proxy.isEmpty() ? TransferDetail::tr("no proxy")
                             : TransferDetail::tr("proxy %1").arg(proxy));
    }

    // Tells the timings of the transfer that ended, and whatever is still untold.
    void tell_end() {
        tell(TransferDetail::tr("timings: name lookup %1, connect %2, TLS %3, first byte %4, "
                                "total %5")
                 .arg(seconds_of(easy_, CURLINFO_NAMELOOKUP_TIME_T),
                      seconds_of(easy_, CURLINFO_CONNECT_TIME_T),
                      seconds_of(easy_, CURLINFO_APPCONNECT_TIME_T),
                      seconds_of(easy_, CURLINFO_STARTTRANSFER_TIME_T),
                      seconds_of(easy_, CURLINFO_TOTAL_TIME_T)));
        flush_log();
    }

    // Runs the transfer on `session` until it ends, fails, or its stop is requested. While the
    // rate budget holds it back, nothing is read and neither the stall limit nor the low-speed
    // rule runs: their clocks leave that time out.
    CURLcode run(const CurlSession& session) {
        CURLM* const multi = session.multi();
        int running = 1;
        while (!failure_) {
            check(libcurl().multi_perform(multi, &running));
            flush_log();
            if (failure_ || running == 0)
                break;
            if (session.stop().requested()) {
                fail(transfer_failure(FailureKind::stopped, FailureDetail::tr("stopped"), url_));
                break;
            }
            // Until then the connect limit, which libcurl keeps, is the one that holds.
            if (!connected_) {
                check(libcurl().multi_poll(multi, nullptr, 0, poll_step_ms, nullptr));
                continue;
            }
            if (held_) {
                const qint64 left = release_at_ - clock_.elapsed();
                if (left <= 0)
                    release();
                else
                    check(libcurl().multi_poll(multi, nullptr, 0,
                                               int(std::min<qint64>(left, poll_step_ms)), nullptr));
                continue;
            }
            const qint64 now = clock_.elapsed();
            const qint64 stall_limit = settings_.stall_limit.count();
            if (now - last_arrival_ >= stall_limit) {
                fail(stalled(settings_, url_));
                break;
            }
            qint64 wait = std::min<qint64>(poll_step_ms, last_arrival_ + stall_limit - now);
            if (speed_rule_.on()) {
                if (speed_rule_.broken(now - held_total_)) {
                    fail(too_slow(settings_, url_));
                    break;
                }
                wait = std::min(wait, speed_rule_.next_check() - (now - held_total_));
            }
            check(libcurl().multi_poll(multi, nullptr, 0, int(std::max<qint64>(wait, 1)), nullptr));
        }
        int left = 0;
        while (const CURLMsg* message = libcurl().multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
                return message->data.result;
        }
        return CURLE_OK;
    }

    // Ends the transfer that libcurl reported with `code`: the answer when it is whole, its
    // Failure otherwise.
    HttpAnswer finish(CURLcode code) {
        if (failure_ || code != CURLE_OK) {
            // What arrived before the transfer broke is the sink's to keep, as far as it was
            // taken.
            if (!sink_failed_ && head_taken_ && !range_refused_)
                hand_over();
            rethrow_failure();
            throw broken(code);
        }
        take_head();
        hand_over();
        // libcurl fails a body shorter than its Content-Length by itself, counting the bytes as
        // they came; a decoded page is longer than that.
        if (!decoded_)
            check_received(received_, answer_.length, url_);
        report_progress();
        return answer_;
    }

private:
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
                hold = transfer->held_for_budget(chunk.size());
            }))
            return 0;
        if (hold)
            return CURL_WRITEFUNC_PAUSE;
        return transfer->guarded([&] { transfer->take_body(chunk); }) ? size * count : 0;
    }

    // Whether a chunk of `size` bytes must wait for the rate budget. Its bytes are reserved the
    // first time it comes, and it is taken once they are paid for: libcurl hands a paused
    // chunk over again, in pieces that may differ, when the transfer goes on (release).
    bool held_for_budget(qint64 size) {
        if (!budget_)
            return false;
        if (granted_ < size) {
            const std::chrono::milliseconds wait = budget_->reserve(size - granted_);
            granted_ = size;
            if (wait.count() > 0) {
                held_ = true;
                held_since_ = clock_.elapsed();
                release_at_ = held_since_ + wait.count();
                return true;
            }
        }
        granted_ -= size;
        return false;
    }

    // Goes on with a transfer that the budget held back; the chunk held comes to on_body again,
    // here or at the next perform. When on_body refuses it here, libcurl tells a write error of
    // its own: the failure kept is the one that counts, and finish throws it.
    void release() {
        held_ = false;
        const qint64 now = clock_.elapsed();
        held_total_ += now - held_since_;
        last_arrival_ = now;
        const CURLcode code = libcurl().easy_pause(easy_, CURLPAUSE_CONT);
        if (!failure_)
            check(code);
    }

    // Called once a connection is made or found open for the request, before it is sent.
    static int on_connected(void* self, char* address, char*, int port, int) {
        auto* const transfer = static_cast<Transfer*>(self);
        transfer->take_connection();
        return transfer->guarded([&] { transfer->tell_request(address, port); })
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

    // The stall limit and the low-speed rule run from the first connection; a later one, for a
    // redirect, is as good as a byte received.
    void take_connection() noexcept {
        if (!connected_) {
            connected_ = true;
            clock_.restart();
        }
        last_arrival_ = clock_.elapsed();
    }

    // Only kept here: the log is told outside libcurl's callbacks (flush_log).
    void tell(const QString& line) {
        if (settings_.log)
            untold_.append(line);
    }

    void flush_log() {
        if (!settings_.log)
            return;
        const QStringList lines = std::exchange(untold_, {});
        for (const QString& line : lines)
            (*settings_.log)(line);
    }

    // The request about to be sent, after a redirect too, and the connection it goes on:
    // libcurl counts the connections it had to make for the transfer.
    void tell_request(const char* address, int port) {
        if (!settings_.log)
            return;
        const char* target = nullptr;
        libcurl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &target);
        long made = 0;
        libcurl().easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &made);
        const bool opened = made > connections_;
        connections_ = made;
        tell(u"GET "_s + address_without_credentials(QUrl::fromEncoded(target ? target : "")));
        const QString host = QString::fromUtf8(address ? address : "");
        tell(opened ? TransferDetail::tr("connection to %1 port %2 opened").arg(host).arg(port)
                    : TransferDetail::tr("connection to %1 port %2 reused").arg(host).arg(port));
    }

    // Keeps what the checks need of the answer under way; a redirect's headers are dropped when
    // the next answer begins.
    void take_header_line(QByteArrayView line) {
        last_arrival_ = clock_.elapsed();
        if (line.startsWith("HTTP/")) {
            lengths_.clear();
            encoding_.clear();
            location_.clear();
            retry_after_.clear();
            tell(QString::fromLatin1(line.trimmed()));
            content_range_.clear();
            etag_.clear();
            last_modified_.clear();
            const char* address = nullptr;
            if (libcurl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK &&
                address && QUrl::fromEncoded(address).scheme() == u"https"_s)
                reached_https_ = true;
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return;
        const QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
        if (name == "content-length")
            lengths_.append(value);
        else if (name == "content-encoding")
            encoding_ += encoding_.isEmpty() ? value : ", " + value;
        else if (name == "retry-after")
            retry_after_ = value;
        else if (name == "location") {
            location_ = value;
            refuse_downgrade();
            tell(TransferDetail::tr("redirect to %1")
                     .arg(address_without_credentials(QString::fromLatin1(value))));
        } else if (name == "content-range")
            content_range_ = value;
        else if (name == "etag")
            etag_ = value;
        else if (name == "last-modified")
            last_modified_ = value;
    }

    // Once a step of the chain was https, a redirect back to http is refused before libcurl
    // follows it. A relative Location stays on the scheme it came from.
    void refuse_downgrade() const {
        long status = 0;
        libcurl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (reached_https_ && status >= 300 && status <= 399 && redirects_to_http())
            throw transfer_failure(
                FailureKind::insecure_redirect,
                FailureDetail::tr("redirect from https to %1")
                    .arg(address_without_credentials(QString::fromUtf8(location_))),
                url_);
    }

    bool redirects_to_http() const {
        return QUrl::fromEncoded(location_).scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0;
    }

    void take_body(QByteArrayView chunk) {
        const qint64 now = clock_.elapsed();
        last_arrival_ = now;
        take_head();
        received_ += chunk.size();
        speed_rule_.arrived(chunk.size(), now - held_total_);
        if (body_ == Body::page) {
            if (received_ > settings_.page_limit)
                throw over_page_limit();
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
        if (progress_)
            progress_(answer_.from + received_,
                      answer_.length < 0 ? -1 : answer_.from + answer_.length, answer_.from);
    }

    void hand_over() {
        if (gathered_.isEmpty())
            return;
        give(gathered_);
        gathered_.resize(0);
    }

    void give(QByteArrayView bytes) {
        try {
            sink_(bytes);
        } catch (...) {
            sink_failed_ = true;
            throw;
        }
    }

    // Asks for the rest of the body: "Accept-Encoding: identity" as for every recording, the
    // range, and the version it must be the rest of.
    curl_slist* range_headers() {
        const QByteArrayList lines{
            "Accept-Encoding: identity",
            "Range: bytes=" + QByteArray::number(continuation_.from) + '-',
            "If-Range: " + continuation_.validator,
        };
        for (const QByteArray& line : lines) {
            curl_slist* const longer = libcurl().slist_append(range_headers_, line.constData());
            if (!longer)
                throw Failure(FailureKind::unexpected, u"libcurl: no memory for a header"_s);
            range_headers_ = longer;
        }
        return range_headers_;
    }

    // Takes a 206 as the rest asked for when its Content-Range is "bytes from-(total-1)/total",
    // its length, if it has one, is what that leaves, and its own validator is the one the part
    // kept was sent with: a server that ignores If-Range may send the rest of another version.
    // Anything else a continuation gets but a 200 or a failure is refused, to be asked for
    // again whole.
    void take_range() {
        const int status = answer_.status;
        if (status != 206 && status != 416)
            return;
        static const QRegularExpression pattern(u"^bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18})$"_s,
                                                QRegularExpression::CaseInsensitiveOption);
        const auto match = pattern.match(QString::fromLatin1(content_range_));
        const qint64 start = match.captured(1).toLongLong();
        const qint64 end = match.captured(2).toLongLong();
        const qint64 total = match.captured(3).toLongLong();
        if (status == 206 && match.hasMatch() && start == continuation_.from && end + 1 == total &&
            total > start && (answer_.length < 0 || answer_.length == total - start) &&
            !answer_.validator.isEmpty() && answer_.validator == continuation_.validator) {
            answer_.from = start;
            answer_.length = total - start;
            return;
        }
        range_refused_ = true;
        throw transfer_failure(FailureKind::cut_off,
                               u"not the rest asked for (%1, Content-Range %2)"_s.arg(status).arg(
                                   QString::fromLatin1(content_range_)),
                               answer_.url);
    }

    // Decides on the answer once, before the first byte of the body goes to the sink.
    void take_head() {
        if (head_taken_)
            return;
        head_taken_ = true;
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
                : url_;
        answer_.length = agreed_length(lengths_, answer_.url);
        answer_.retry_after = retry_after_.isEmpty() ? -1 : retry_after_seconds(retry_after_);
        if (body_ == Body::recording) {
            // If-Range takes no weak ETag, and nothing outside HTTP's grammar is kept to be
            // sent back.
            answer_.validator = validator_kind(etag_) == ValidatorKind::strong_tag ? etag_
                                : validator_kind(last_modified_) == ValidatorKind::date
                                    ? last_modified_
                                    : QByteArray();
            if (continuation_.from > 0)
                take_range();
            check_recording_answer(answer_, encoding_);
            if (on_head_)
                on_head_(answer_);
            return;
        }
        if (answer_.length > settings_.page_limit)
            throw over_page_limit();
        decoded_ = !encoding_.isEmpty() && encoding_.compare("identity", Qt::CaseInsensitive) != 0;
        // The length of what reaches the sink is not known before it has all come.
        if (decoded_)
            answer_.length = -1;
    }

    Failure over_page_limit() const {
        return transfer_failure(
            FailureKind::page_unreadable,
            FailureDetail::tr("page over the limit of %1 bytes").arg(settings_.page_limit), url_);
    }

    // The Failure of a transfer that libcurl ended with `code`.
    Failure broken(CURLcode code) const {
        // libcurl's own guard, should it see a Location that refuse_downgrade read otherwise.
        if (reached_https_ && redirects_to_http())
            return transfer_failure(FailureKind::insecure_redirect, what_broke(code), url_);
        // No connection was made: the only limit libcurl keeps is the connect limit.
        if (code == CURLE_OPERATION_TIMEDOUT && !connected_)
            return transfer_failure(body_ == Body::page ? FailureKind::page_unreadable
                                                        : FailureKind::unreachable,
                                    FailureDetail::tr("no connection within %1 ms")
                                        .arg(settings_.connect_limit.count()),
                                    url_);
        if (unreadable_answer(code))
            return transfer_failure(
                body_ == Body::page ? FailureKind::page_unreadable : FailureKind::not_recording,
                FailureDetail::tr("an answer that libcurl cannot read (%1)").arg(what_broke(code)),
                url_);
        // A page that could not be decoded, an archive bomb among them: whatever came before is
        // no whole page.
        if (body_ == Body::page && (!head_taken_ || code == CURLE_BAD_CONTENT_ENCODING))
            return transfer_failure(FailureKind::page_unreadable, what_broke(code), url_);
        // Once the answer has begun, a broken connection cuts the body short.
        return transfer_failure(head_taken_ ? FailureKind::cut_off : FailureKind::unreachable,
                                what_broke(code), url_);
    }

    // Whether libcurl gave up on the answer itself rather than on the connection: headers over
    // its limit, which libcurl 7.88 tells as running out of memory (one line) or as a receive
    // error (all of them), and 8.6 on as too large; a status line it cannot read; a reply that is
    // no HTTP. A redirect to a scheme that is not followed is told as unsupported too.
    bool unreadable_answer(CURLcode code) const {
#if LIBCURL_VERSION_NUM >= 0x080600
        if (code == CURLE_TOO_LARGE)
            return true;
#endif
        return code == CURLE_OUT_OF_MEMORY || code == CURLE_WEIRD_SERVER_REPLY ||
               (code == CURLE_UNSUPPORTED_PROTOCOL && location_.isEmpty()) ||
               (code == CURLE_RECV_ERROR &&
                QByteArrayView(error_text_).startsWith("Too large response headers"));
    }

    QString what_broke(CURLcode code) const {
        return QString::fromUtf8(error_text_[0] ? error_text_ : libcurl().easy_strerror(code));
    }

    void fail(const Failure& failure) {
        failure_ = std::make_exception_ptr(failure);
    }

    void rethrow_failure() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    CURL* const easy_;
    const QUrl url_;
    const BodySink& sink_;
    const Body body_;
    const TransferSettings& settings_;
    const Progress& progress_;
    const Continuation continuation_; // from 0 when the whole is asked for
    const HeadSink& on_head_;
    RateBudget* const budget_; // none for no limit

    char error_text_[CURL_ERROR_SIZE] = {};
    QList<QByteArray> lengths_;
    QByteArray encoding_;
    QByteArray location_;    // of the answer under way, a redirect when it is not empty
    QByteArray retry_after_; // of the answer under way
    QByteArray content_range_;
    QByteArray etag_;
    QByteArray last_modified_;
    curl_slist* range_headers_ = nullptr;
    bool range_refused_ = false;
    bool sink_failed_ = false;
    HttpAnswer answer_;
    bool head_taken_ = false;
    bool decoded_ = false; // a page that libcurl decodes on the way
    bool connected_ = false;
    bool reached_https_ = false; // a step of the redirect chain was https
    qint64 received_ = 0;
    QByteArray gathered_;
    QElapsedTimer clock_; // from the first connection on
    qint64 last_arrival_ = 0;
    // The budget's hold: bytes reserved and not yet taken, whether the transfer is paused for
    // them, until when, since when, and how long it was held in all.
    qint64 granted_ = 0;
    bool held_ = false;
    qint64 release_at_ = 0;
    qint64 held_since_ = 0;
    qint64 held_total_ = 0;
    LowSpeedRule speed_rule_; // on the clock without the budget's holds
    std::exception_ptr failure_;
    QStringList untold_;   // lines for the log, told once libcurl has returned
    long connections_ = 0; // that libcurl made for the transfer, as last told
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

} // namespace

QUrl web_address(const QString& text) {
    if (text.size() > longest_web_address)
        throw Failure(
            FailureKind::not_web_address,
            FailureDetail::tr("an address too long to be a web address: %1 characters, over %2")
                .arg(text.size())
                .arg(longest_web_address));
    const QUrl url(text);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        throw Failure(FailureKind::not_web_address,
                      FailureDetail::tr("not a web address: %1").arg(text));
    return url;
}

QString address_without_credentials(const QString& address) {
    const QUrl url(address);
    return url.isValid() && !url.userInfo().isEmpty() ? address_without_credentials(url) : address;
}

QString address_without_credentials(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
}

namespace {

// One request; none when a continuation was refused.
std::optional<HttpAnswer> get_once(const QUrl& url, const BodySink& sink, Body body,
                                   const TransferSettings& settings, const Progress& progress,
                                   const Continuation& continuation, const HeadSink& on_head) {
    CurlSession& session = curl_session();
    if (session.stop().requested())
        throw transfer_failure(FailureKind::stopped, FailureDetail::tr("stopped before"), url);
    Transfer transfer(session.easy(), url, sink, body, settings, progress, continuation, on_head);
    transfer.set_up(session);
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

HttpAnswer http_get(const QUrl& url, const BodySink& sink, Body body,
                    const TransferSettings& settings, const Progress& progress,
                    const Continuation& continuation, const HeadSink& on_head) {
    if (auto answer = get_once(url, sink, body, settings, progress, continuation, on_head))
        return *answer;
    return *get_once(url, sink, body, settings, progress, {}, on_head);
}

} // namespace tervalo
