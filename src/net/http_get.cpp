#include "net/http_get.h"

#include "net/answer_checks.h"
#include "net/curl_session.h"
#include "net/failure.h"
#include "net/low_speed_rule.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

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
    Transfer(CURL* easy, const QUrl& url, const BodySink& sink, Body body,
             const TransferSettings& settings, const Progress& progress)
        : easy_(easy)
        , url_(url)
        , sink_(sink)
        , body_(body)
        , settings_(settings)
        , progress_(progress)
        , speed_rule_(settings.low_speed_bytes, settings.low_speed_window) {
        clock_.start();
        if (body == Body::recording)
            gathered_.reserve(curl_gather_size);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // libcurl keeps the error buffer's address until it is told another.
    ~Transfer() { curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr); }

    void set_up(const CurlSession& session) {
        const auto set = [this](CURLoption option, auto value) {
            check(curl_easy_setopt(easy_, option, value));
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
            set(CURLOPT_HTTPHEADER, session.identity_headers());
        }
        set(CURLOPT_ERRORBUFFER, error_text_);
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
        set(CURLOPT_PREREQDATA, this);
        use_proxy_for(easy_, url_, session.stop());
    }

    // Runs the transfer on `session` until it ends, fails, or its stop is requested.
    CURLcode run(const CurlSession& session) {
        CURLM* const multi = session.multi();
        int running = 1;
        while (!failure_) {
            check(curl_multi_perform(multi, &running));
            if (failure_ || running == 0)
                break;
            if (session.stop().requested()) {
                fail(transfer_failure(FailureKind::stopped, u"stopped"_s, url_));
                break;
            }
            // Until then the connect limit, which libcurl keeps, is the one that holds.
            if (!connected_) {
                check(curl_multi_poll(multi, nullptr, 0, poll_step_ms, nullptr));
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
                if (speed_rule_.broken(now)) {
                    fail(too_slow(settings_, url_));
                    break;
                }
                wait = std::min(wait, speed_rule_.next_check() - now);
            }
            check(curl_multi_poll(multi, nullptr, 0, int(std::max<qint64>(wait, 1)), nullptr));
        }
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
                return message->data.result;
        }
        return CURLE_OK;
    }

    // Ends the transfer that libcurl reported with `code`: the answer when it is whole, its
    // Failure otherwise.
    HttpAnswer finish(CURLcode code) {
        rethrow_failure();
        if (code != CURLE_OK)
            throw broken(code);
        take_head();
        hand_over();
        // libcurl fails a body shorter than its Content-Length by itself, counting the bytes as
        // they came; a decoded page is longer than that.
        if (!decoded_)
            check_received(received_, answer_.length, url_);
        if (progress_)
            progress_(received_, answer_.length);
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
        return transfer->guarded([&] { transfer->take_body(chunk); }) ? size * count : 0;
    }

    // Called once a connection is made or found open for the request, before it is sent.
    static int on_connected(void* self, char*, char*, int, int) {
        static_cast<Transfer*>(self)->take_connection();
        return CURL_PREREQFUNC_OK;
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

    // Keeps what the checks need of the answer under way; a redirect's headers are dropped when
    // the next answer begins.
    void take_header_line(QByteArrayView line) {
        last_arrival_ = clock_.elapsed();
        if (line.startsWith("HTTP/")) {
            lengths_.clear();
            encoding_.clear();
            location_.clear();
            const char* address = nullptr;
            if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address &&
                QUrl::fromEncoded(address).scheme() == u"https"_s)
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
        else if (name == "location") {
            location_ = value;
            refuse_downgrade();
        }
    }

    // Once a step of the chain was https, a redirect back to http is refused before libcurl
    // follows it. A relative Location stays on the scheme it came from.
    void refuse_downgrade() const {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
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
        speed_rule_.arrived(chunk.size(), now);
        if (body_ == Body::page) {
            if (received_ > settings_.page_limit)
                throw over_page_limit();
            // A page is only held in memory, where gathering would cost one more copy.
            sink_(chunk);
        } else {
            gathered_.append(chunk);
            if (gathered_.size() >= curl_gather_size)
                hand_over();
        }
        if (progress_)
            progress_(received_, answer_.length);
    }

    void hand_over() {
        if (gathered_.isEmpty())
            return;
        sink_(gathered_);
        gathered_.resize(0);
    }

    // Decides on the answer once, before the first byte of the body goes to the sink.
    void take_head() {
        if (head_taken_)
            return;
        head_taken_ = true;
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        answer_.status = int(status);
        const char* type = nullptr;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            answer_.content_type = type;
        const char* address = nullptr;
        answer_.url =
            curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address
                ? QUrl::fromEncoded(address)
                : url_;
        answer_.length = agreed_length(lengths_, answer_.url);
        if (body_ == Body::recording) {
            check_recording_answer(answer_, encoding_);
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
        return QString::fromUtf8(error_text_[0] ? error_text_ : curl_easy_strerror(code));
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

    char error_text_[CURL_ERROR_SIZE] = {};
    QList<QByteArray> lengths_;
    QByteArray encoding_;
    QByteArray location_; // of the answer under way, a redirect when it is not empty
    HttpAnswer answer_;
    bool head_taken_ = false;
    bool decoded_ = false; // a page that libcurl decodes on the way
    bool connected_ = false;
    bool reached_https_ = false; // a step of the redirect chain was https
    qint64 received_ = 0;
    QByteArray gathered_;
    QElapsedTimer clock_; // from the first connection on
    qint64 last_arrival_ = 0;
    LowSpeedRule speed_rule_;
    std::exception_ptr failure_;
};

// Keeps the easy handle on the multi handle while one transfer runs; taking it off ends a
// transfer that has not.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy)
        : multi_(multi)
        , easy_(easy) {
        check(curl_multi_add_handle(multi, easy));
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }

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

HttpAnswer http_get(const QUrl& url, const BodySink& sink, Body body,
                    const TransferSettings& settings, const Progress& progress) {
    CurlSession& session = curl_session();
    if (session.stop().requested())
        throw transfer_failure(FailureKind::stopped, FailureDetail::tr("stopped before"), url);
    Transfer transfer(session.easy(), url, sink, body, settings, progress);
    transfer.set_up(session);
    CURLcode code = CURLE_OK;
    {
        const Attached attached(session.multi(), session.easy());
        code = transfer.run(session);
    }
    return transfer.finish(code);
}

} // namespace tervalo
