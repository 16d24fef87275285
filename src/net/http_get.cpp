#include "net/http_get.h"

#include "net/answer_checks.h"
#include "net/curl_get.h"
#include "net/failure.h"
#include "net/low_speed_rule.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// Errors that Qt derives from the status line of a complete answer, as opposed to a
// transfer that broke off.
bool is_status_error(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// Qt's network thread reads ahead of the calling thread by at most this much. Without a limit it
// queues whatever the sink has not taken yet. Over HTTP/2 Qt keeps no such limit: it takes every
// frame the server sends and widens the flow-control window as soon as a frame arrives, not when
// it is read, so pages are asked for over HTTP/1.1.
constexpr qint64 read_ahead_limit = 1024 * 1024;

// A worker keeps one manager for the pages it reads, so that a home page import reuses its
// connections for one song page after another; the thread's storage owns it and deletes it when
// the worker ends. Recordings go through libcurl: Qt applies the read-ahead limit only once a
// request has started, and on a connection that is already open its network thread can read
// the answer before the limit reaches it, so that 2 of 8 saves of 512 MiB on a kept connection
// peaked at 72 and 486 MiB. The main thread, on which only tests and benchmarks fetch, keeps no
// manager: one kept there until the application object goes cannot be torn down cleanly, and
// its TLS state would outlive it.
QNetworkAccessManager* page_manager() {
    const QCoreApplication* const application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return nullptr;
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return managers.localData();
}

QNetworkRequest request_for(const QUrl& url, const TransferSettings& settings) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(settings.stall_limit.count()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A kept manager would otherwise remember what one page set and send it with the next.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

// What a page transfer that Qt ended with `error` means to the user.
FailureKind broken_kind(QNetworkReply::NetworkError error, bool head_taken) {
    // Qt's error for a body it could not decompress, an archive bomb among them: whatever came
    // before is no whole page.
    if (!head_taken || error == QNetworkReply::UnknownContentError)
        return FailureKind::page_unreadable;
    // Once the answer has begun, a broken connection cuts the body short.
    return FailureKind::cut_off;
}

// The Content-Length values of the reply's headers. Qt joins repeated headers with ", ".
QList<QByteArray> content_lengths(const QNetworkReply& reply) {
    return reply.hasRawHeader("Content-Length") ? reply.rawHeader("Content-Length").split(',')
                                                : QList<QByteArray>();
}

// The body's length as the answer announces it, -1 when it does not, leaving out the first
// `stale` values, which came with a redirect. Qt takes none of several values; values that
// disagree leave no way to tell where the body ends.
qint64 announced_length(const QNetworkReply& reply, qsizetype stale) {
    const QList<QByteArray> values = content_lengths(reply);
    return agreed_length(values.sliced(std::min(stale, values.size())), reply.url());
}

// One GET under way: takes the body as it arrives, keeps to the limits, and remembers the first
// failure, which must not be thrown through Qt's event loop. A failure ends the wait for the
// answer; deleting the reply then ends the transfer. Aborting it instead made Qt set a second
// error when an error of its own, such as the status of a 404, was already on its way, and warn
// about that on the console.
class Transfer {
public:
    Transfer(QNetworkReply& reply, QEventLoop& wait, const BodySink& sink,
             const TransferSettings& settings, const Progress& progress)
        : reply_(reply)
        , wait_(wait)
        , sink_(sink)
        , settings_(settings)
        , progress_(progress)
        , speed_rule_(settings.low_speed_bytes, settings.low_speed_window) {
        clock_.start();
        if (!speed_rule_.on())
            return;
        speed_check_.setSingleShot(true);
        speed_check_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&speed_check_, &QTimer::timeout, &reply, [this] { check_speed(); });
        schedule_speed_check();
    }

    // Takes what has arrived. Safe to call from a slot: nothing escapes it.
    void drain() {
        if (failure_)
            return;
        try {
            take_head();
            // Reading exactly what is available hands over the reply's own chunk when it holds
            // one, without the copy that readAll() always makes.
            while (reply_.bytesAvailable() > 0) {
                const QByteArray chunk = reply_.read(reply_.bytesAvailable());
                received_ += chunk.size();
                speed_rule_.arrived(chunk.size(), clock_.elapsed());
                if (received_ > settings_.page_limit)
                    throw over_page_limit();
                sink_(chunk);
            }
            if (progress_)
                progress_(received_, length_);
        } catch (...) {
            stop(std::current_exception());
        }
    }

    void rethrow_failure() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    // Fails unless the whole announced body arrived. Qt may report a connection closed half-way
    // through a body as a clean end.
    void check_whole() const { check_received(received_, length_, reply_.url()); }

    // Qt clears the reply's headers when it follows a redirect, yet a redirect's headers that
    // reach the reply only after that are joined in front of the next answer's: a 302 with
    // "Content-Length: 0" and "Connection: close" then made a good body look cut off. The two
    // below keep count of the Content-Length values that belong to redirects.
    void take_meta_data() {
        switch (reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) {
        case 301:
        case 302:
        case 303:
        case 305:
        case 307:
        case 308:
            redirect_lengths_ = content_lengths(reply_).size();
        }
    }
    void take_redirect() { redirect_lengths_ = 0; }

    bool head_taken() const { return head_taken_; }
    const HttpAnswer& answer() const { return answer_; }

private:
    // Wakes when the low-speed rule would be broken unless more arrives; what arrived since
    // only puts that moment later.
    void schedule_speed_check() {
        speed_check_.start(std::chrono::milliseconds(
            std::max<qint64>(1, speed_rule_.next_check() - clock_.elapsed())));
    }

    void check_speed() {
        if (failure_)
            return;
        if (!speed_rule_.broken(clock_.elapsed())) {
            schedule_speed_check();
            return;
        }
        stop(std::make_exception_ptr(too_slow(settings_, reply_.url())));
    }

    // Decides on the answer once, before the first byte of the body goes to the sink.
    void take_head() {
        if (head_taken_)
            return;
        head_taken_ = true;
        answer_.status = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer_.content_type = reply_.header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer_.url = reply_.url();
        length_ = announced_length(reply_, redirect_lengths_);
        answer_.length = length_;
        if (length_ > settings_.page_limit)
            throw over_page_limit();
    }

    Failure over_page_limit() const {
        return transfer_failure(FailureKind::page_unreadable,
                                u"page over the limit of %1 bytes"_s.arg(settings_.page_limit),
                                reply_.url());
    }

    void stop(std::exception_ptr failure) {
        failure_ = std::move(failure);
        speed_check_.stop();
        wait_.quit();
    }

    QNetworkReply& reply_;
    QEventLoop& wait_;
    const BodySink& sink_;
    const TransferSettings& settings_;
    const Progress& progress_;

    HttpAnswer answer_;
    bool head_taken_ = false;
    qsizetype redirect_lengths_ = 0;
    qint64 length_ = -1;
    qint64 received_ = 0;
    QElapsedTimer clock_;
    LowSpeedRule speed_rule_;
    QTimer speed_check_;
    std::exception_ptr failure_;
};

} // namespace

QUrl web_address(const QString& text) {
    const QUrl url(text);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        throw Failure(FailureKind::not_web_address, u"not a web address: "_s + text);
    return url;
}

HttpAnswer http_get(const QUrl& url, const BodySink& sink, Body body,
                    const TransferSettings& settings, const Progress& progress) {
    QThread* const thread = QThread::currentThread();
    if (thread->isInterruptionRequested())
        throw transfer_failure(FailureKind::stopped, u"stopped before"_s, url);

    if (body == Body::recording)
        return curl_get(url, sink, settings, progress);

    std::unique_ptr<QNetworkAccessManager> own_manager;
    QNetworkAccessManager* manager = page_manager();
    if (!manager) {
        own_manager = std::make_unique<QNetworkAccessManager>();
        manager = own_manager.get();
    }
    const std::unique_ptr<QNetworkReply> reply(manager->get(request_for(url, settings)));
    reply->setReadBufferSize(read_ahead_limit);

    QEventLoop loop;
    Transfer transfer(*reply, loop, sink, settings, progress);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                     [&transfer] { transfer.drain(); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(),
                     [&transfer] { transfer.take_meta_data(); });
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                     [&transfer] { transfer.take_redirect(); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    transfer.rethrow_failure();
    if (!reply->isFinished() || thread->isInterruptionRequested())
        throw transfer_failure(FailureKind::stopped, u"stopped"_s, url);

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        throw stalled(settings, url);
    if (error == QNetworkReply::InsecureRedirectError)
        throw transfer_failure(FailureKind::insecure_redirect, reply->errorString(), url);
    // Qt's error for a status of 400 and up is no failure of the transfer. It uses one of those
    // errors for a body it could not decompress as well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error != QNetworkReply::NoError && !(is_status_error(error) && status >= 400))
        throw transfer_failure(broken_kind(error, transfer.head_taken()), reply->errorString(),
                               url);
    // The rest of the body, and the head of an answer whose body was empty.
    transfer.drain();
    transfer.rethrow_failure();
    transfer.check_whole();
    return transfer.answer();
}

} // namespace tervalo
