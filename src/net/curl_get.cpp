#include "net/curl_get.h"

#include "net/answer_checks.h"
#include "net/failure.h"
#include "net/low_speed_rule.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QThreadStorage>

#include <algorithm>
#include <curl/curl.h>
#include <exception>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// libcurl hands the body over as each read from the socket returns it, 16 KiB at a time over
// TLS; written to the file one by one, those pieces halved the speed. They are gathered into
// pieces of this size first.
constexpr qsizetype gather_size = 512 * 1024;
// The longest wait for the network between two looks at the stop request and the limits.
constexpr int poll_step_ms = 20;
// Qt's limit, kept so that an address behaves as it did.
constexpr long max_redirects = 50;

Failure curl_broke(const char* what) {
    return Failure(FailureKind::unexpected, u"libcurl: "_s + QString::fromUtf8(what));
}

void check(CURLcode code) {
    if (code != CURLE_OK)
        throw curl_broke(curl_easy_strerror(code));
}

void check(CURLMcode code) {
    if (code != CURLM_OK)
        throw curl_broke(curl_multi_strerror(code));
}

// The certificates in Qt's default TLS configuration that are not the system's, in PEM: those
// the program trusts beyond the system. Read once; they are set before anything is fetched.
const QByteArray& added_certificates() {
    static const QByteArray pem = [] {
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        QByteArray added;
        for (const QSslCertificate& certificate :
             QSslConfiguration::defaultConfiguration().caCertificates()) {
            if (!system.contains(certificate))
                added += certificate.toPem();
        }
        return added;
    }();
    return pem;
}

// A thread's handles, with what every transfer asks for. The multi handle holds the connections
// that stay open between transfers. The easy handle keeps its options from one transfer to the
// next: libcurl refuses a new buffer size once the handle has been used.
class Session {
public:
    Session() {
        static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
        check(started);
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        // Bytes compressed on the way are not the recording's bytes, and a body decompressed by
        // the client has no length to check it against.
        headers_ = curl_slist_append(nullptr, "Accept-Encoding: identity");
        try {
            set_up();
        } catch (...) {
            cleanup();
            throw;
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { cleanup(); }

    CURLM* multi() const { return multi_; }
    CURL* easy() const { return easy_; }

private:
    void set_up() {
        if (!multi_ || !easy_ || !headers_)
            throw curl_broke("no memory for a handle");
        const auto set = [this](CURLoption option, auto value) {
            check(curl_easy_setopt(easy_, option, value));
        };
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, max_redirects);
        // Over HTTP/2 libcurl takes up to its stream window, megabytes, ahead of the sink; over
        // HTTP/1.1 nothing is read while the sink writes.
        set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_USERAGENT, "Mozilla/5.0");
        set(CURLOPT_HTTPHEADER, headers_);
        set(CURLOPT_BUFFERSIZE, long(gather_size));
        // A revocation list that cannot be reached fails no download, as with Qt; a revoked
        // certificate still does.
        set(CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
        if (const QByteArray& pem = added_certificates(); !pem.isEmpty()) {
            curl_blob blob{const_cast<char*>(pem.constData()), size_t(pem.size()), CURL_BLOB_COPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    void cleanup() {
        if (easy_)
            curl_easy_cleanup(easy_);
        if (multi_)
            curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_);
    }

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
};

// The thread's storage owns its session and deletes it when the thread ends. Qt's storage, not
// C++'s thread_local, whose destructors mingw runs through the same locks that at times hang a
// Windows process at its exit.
Session& session() {
    static QThreadStorage<Session*> sessions;
    if (!sessions.hasLocalData())
        sessions.setLocalData(new Session);
    return *sessions.localData();
}

// The proxy that Qt's network managers would use for `url`, as libcurl names it; empty for
// none, which also keeps libcurl from reading proxies of its own from the environment.
void use_proxy_for(CURL* easy, const QUrl& url) {
    const QNetworkProxy proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))
                                    .value(0, QNetworkProxy(QNetworkProxy::NoProxy));
    QUrl address;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        address.setScheme(u"http"_s);
        break;
    case QNetworkProxy::Socks5Proxy:
        // The proxy resolves the name, as Qt lets it.
        address.setScheme(u"socks5h"_s);
        break;
    default:
        check(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
        return;
    }
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    check(curl_easy_setopt(easy, CURLOPT_PROXY, address.toEncoded().constData()));
    const auto or_none = [](const QString& text) {
        return text.isEmpty() ? QByteArray() : text.toUtf8();
    };
    check(curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, or_none(proxy.user()).constData()));
    check(curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, or_none(proxy.password()).constData()));
}

// One transfer: checks the answer before its first byte goes to the sink, gathers the body into
// large pieces, keeps to the limits, and remembers the first failure, which must not be thrown
// through libcurl.
class Transfer {
public:
    Transfer(CURL* easy, const QUrl& url, const BodySink& sink, const TransferSettings& settings,
             const Progress& progress)
        : easy_(easy)
        , url_(url)
        , sink_(sink)
        , settings_(settings)
        , progress_(progress)
        , speed_rule_(settings.low_speed_bytes, settings.low_speed_window) {
        clock_.start();
        gathered_.reserve(gather_size);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // libcurl keeps the error buffer's address until it is told another.
    ~Transfer() { curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr); }

    void set_up() {
        const auto set = [this](CURLoption option, auto value) {
            check(curl_easy_setopt(easy_, option, value));
        };
        set(CURLOPT_URL, url_.toEncoded().constData());
        // Never from https to http.
        set(CURLOPT_REDIR_PROTOCOLS_STR, url_.scheme() == u"https"_s ? "https" : "http,https");
        set(CURLOPT_ERRORBUFFER, error_text_);
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, this);
        use_proxy_for(easy_, url_);
    }

    // Runs the transfer on `multi` until it ends, fails, or the thread is asked to stop.
    CURLcode run(CURLM* multi) {
        QThread* const thread = QThread::currentThread();
        int running = 1;
        while (!failure_) {
            check(curl_multi_perform(multi, &running));
            if (failure_ || running == 0)
                break;
            const qint64 now = clock_.elapsed();
            if (thread->isInterruptionRequested()) {
                fail(transfer_failure(FailureKind::stopped, u"stopped"_s, url_));
                break;
            }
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
            throw transfer_failure(broken_kind(), what_broke(code), url_);
        take_head();
        hand_over();
        check_received(received_, answer_.length, url_);
        if (progress_)
            progress_(received_, answer_.length);
        return answer_;
    }

private:
    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        static_cast<Transfer*>(self)->take_header_line(
            QByteArrayView(data, qsizetype(size * count)));
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->take_body(
                   QByteArrayView(data, qsizetype(size * count)))
                   ? size * count
                   : 0;
    }

    // Keeps what the checks need of the answer under way; a redirect's headers are dropped when
    // the next answer begins.
    void take_header_line(QByteArrayView line) {
        last_arrival_ = clock_.elapsed();
        if (line.startsWith("HTTP/")) {
            lengths_.clear();
            encoding_.clear();
            location_.clear();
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
        else if (name == "location")
            location_ = value;
    }

    bool take_body(QByteArrayView chunk) {
        try {
            const qint64 now = clock_.elapsed();
            last_arrival_ = now;
            take_head();
            received_ += chunk.size();
            speed_rule_.arrived(chunk.size(), now);
            gathered_.append(chunk);
            if (gathered_.size() >= gather_size)
                hand_over();
            if (progress_)
                progress_(received_, answer_.length);
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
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
        check_recording_answer(answer_, encoding_);
    }

    FailureKind broken_kind() const {
        // Every step from an https address is https, so a redirect to http was refused. A
        // relative Location stays on the scheme it came from.
        if (url_.scheme() == u"https"_s &&
            QUrl::fromEncoded(location_).scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0)
            return FailureKind::insecure_redirect;
        // Once the answer has begun, a broken connection cuts the body short.
        return head_taken_ ? FailureKind::cut_off : FailureKind::unreachable;
    }

    QString what_broke(CURLcode code) const {
        return QString::fromUtf8(error_text_[0] ? error_text_ : curl_easy_strerror(code));
    }

    void fail(const Failure& failure) { failure_ = std::make_exception_ptr(failure); }

    void rethrow_failure() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    CURL* const easy_;
    const QUrl url_;
    const BodySink& sink_;
    const TransferSettings& settings_;
    const Progress& progress_;

    char error_text_[CURL_ERROR_SIZE] = {};
    QList<QByteArray> lengths_;
    QByteArray encoding_;
    QByteArray location_; // of the answer under way, a redirect when it is not empty
    HttpAnswer answer_;
    bool head_taken_ = false;
    qint64 received_ = 0;
    QByteArray gathered_;
    QElapsedTimer clock_;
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

HttpAnswer curl_get(const QUrl& url, const BodySink& sink, const TransferSettings& settings,
                    const Progress& progress) {
    Session& handles = session();
    Transfer transfer(handles.easy(), url, sink, settings, progress);
    transfer.set_up();
    CURLcode code = CURLE_OK;
    {
        const Attached attached(handles.multi(), handles.easy());
        code = transfer.run(handles.multi());
    }
    return transfer.finish(code);
}

} // namespace tervalo
