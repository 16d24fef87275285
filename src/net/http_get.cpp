#include "net/http_get.h"

#include "net/failure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <deque>
#include <exception>
#include <memory>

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
// queues whatever the sink has not taken yet, so a body arriving faster than it is written
// piled up in memory whole.
constexpr qint64 read_ahead_limit = 1024 * 1024;

// How many checks of the low-speed rule fall in one window: the rule is checked over the last
// window at every quarter of it.
constexpr int speed_checks_per_window = 4;

// A worker keeps one manager for the pages it reads, so that a home page import reuses its
// connections for one song page after another; Qt deletes it when the worker ends. Recordings
// get a manager of their own each: over a connection that a manager kept, Qt's network thread
// at times reads ahead of a slow disk without the read-ahead limit, and a 512 MiB recording
// then piled up in memory by the hundreds of MiB. The main thread, on which only tests and
// benchmarks fetch, keeps none either: one kept there until the application object goes cannot
// be torn down cleanly, and its TLS state would outlive it.
QNetworkAccessManager* page_manager() {
    const QCoreApplication* const application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return nullptr;
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return managers.localData();
}

Failure failure(FailureKind kind, const QString& what, const QUrl& url, int number = 0) {
    return Failure(kind, what + u": "_s + url.toDisplayString(), number);
}

// The body's length as the answer announces it, -1 when it does not. Qt joins repeated headers
// with ", " and then takes none of them; values that disagree leave no way to tell where the
// body ends.
qint64 announced_length(const QNetworkReply& reply) {
    if (!reply.hasRawHeader("Content-Length"))
        return -1;
    qint64 length = -1;
    for (const QByteArray& value : reply.rawHeader("Content-Length").split(',')) {
        bool ok = false;
        const qint64 one = value.trimmed().toLongLong(&ok);
        if (!ok || one < 0 || (length >= 0 && one != length))
            throw failure(FailureKind::cut_off,
                          u"Content-Length values that disagree ("_s +
                              QString::fromLatin1(reply.rawHeader("Content-Length")) + u')',
                          reply.url());
        length = one;
    }
    return length;
}

// One GET under way: takes the body as it arrives, keeps to the limits, and remembers the first
// failure, which must not be thrown through Qt's event loop.
class Transfer {
public:
    Transfer(QNetworkReply& reply, const BodySink& sink, Body body,
             const TransferSettings& settings, const Progress& progress)
        : reply_(reply)
        , sink_(sink)
        , body_(body)
        , settings_(settings)
        , progress_(progress) {}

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
                if (body_ == Body::page && received_ > settings_.page_limit)
                    throw over_page_limit();
                sink_(chunk);
            }
            if (progress_)
                progress_(received_, length_);
        } catch (...) {
            stop(std::current_exception());
        }
    }

    // Checks the low-speed rule over the last window; called every quarter window.
    void check_speed() {
        samples_.push_back(received_);
        if (samples_.size() <= speed_checks_per_window)
            return;
        samples_.pop_front();
        if (received_ - samples_.front() < settings_.low_speed_bytes)
            stop(std::make_exception_ptr(
                failure(FailureKind::too_slow,
                        u"too slow: under %1 bytes in %2 ms"_s.arg(settings_.low_speed_bytes)
                            .arg(settings_.low_speed_window.count()),
                        reply_.url())));
    }

    void rethrow_failure() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    // Fails unless the whole announced body arrived. Qt may report a connection closed half-way
    // through a body as a clean end.
    void check_whole() const {
        if (length_ >= 0 && received_ != length_)
            throw failure(FailureKind::cut_off,
                          u"cut off after %1 of %2 bytes"_s.arg(received_).arg(length_),
                          reply_.url());
    }

    bool head_taken() const { return head_taken_; }
    const HttpAnswer& answer() const { return answer_; }

private:
    // Decides on the answer once, before the first byte of the body goes to the sink.
    void take_head() {
        if (head_taken_)
            return;
        head_taken_ = true;
        answer_.status = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer_.content_type = reply_.header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer_.url = reply_.url();
        length_ = announced_length(reply_);
        answer_.length = length_;
        if (body_ == Body::page) {
            if (length_ > settings_.page_limit)
                throw over_page_limit();
            return;
        }
        // Nobody asked for a range: a part of the recording is not the recording.
        if (answer_.status == 206)
            throw failure(FailureKind::cut_off,
                          u"partial content (206) where the whole was asked"_s, reply_.url());
        if (answer_.status < 200 || answer_.status > 299)
            throw failure(FailureKind::media_status,
                          u"HTTP status "_s + QString::number(answer_.status), reply_.url(),
                          answer_.status);
        if (answer_.content_type.split(';').first().trimmed().compare("text/html",
                                                                      Qt::CaseInsensitive) == 0)
            throw failure(FailureKind::not_recording, u"a web page (text/html)"_s, reply_.url());
        // Qt leaves alone an encoding it did not ask for: those bytes are not the recording.
        const QByteArray encoding = reply_.rawHeader("Content-Encoding");
        if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0)
            throw failure(FailureKind::cut_off,
                          u"body sent with Content-Encoding "_s + QString::fromLatin1(encoding),
                          reply_.url());
    }

    Failure over_page_limit() const {
        return failure(FailureKind::page_unreadable,
                       u"page over the limit of %1 bytes"_s.arg(settings_.page_limit),
                       reply_.url());
    }

    void stop(std::exception_ptr failure) {
        failure_ = std::move(failure);
        reply_.abort();
    }

    QNetworkReply& reply_;
    const BodySink& sink_;
    const Body body_;
    const TransferSettings& settings_;
    const Progress& progress_;

    HttpAnswer answer_;
    bool head_taken_ = false;
    qint64 length_ = -1;
    qint64 received_ = 0;
    std::deque<qint64> samples_{0};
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
        throw failure(FailureKind::stopped, u"stopped before"_s, url);

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(settings.stall_limit.count()));
    if (body == Body::recording)
        request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkAccessManager> own_manager;
    QNetworkAccessManager* manager = body == Body::page ? page_manager() : nullptr;
    if (!manager) {
        own_manager = std::make_unique<QNetworkAccessManager>();
        manager = own_manager.get();
    }
    const std::unique_ptr<QNetworkReply> reply(manager->get(request));
    reply->setReadBufferSize(read_ahead_limit);

    Transfer transfer(*reply, sink, body, settings, progress);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                     [&transfer] { transfer.drain(); });

    QTimer speed_check;
    if (settings.low_speed_bytes > 0 && settings.low_speed_window.count() > 0) {
        QObject::connect(&speed_check, &QTimer::timeout, reply.get(),
                         [&transfer] { transfer.check_speed(); });
        speed_check.start(
            std::max<qint64>(1, settings.low_speed_window.count() / speed_checks_per_window));
    }

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    speed_check.stop();
    if (!reply->isFinished() || thread->isInterruptionRequested()) {
        reply->abort();
        throw failure(FailureKind::stopped, u"stopped"_s, url);
    }
    transfer.rethrow_failure();

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError) {
        const auto seconds = static_cast<int>((settings.stall_limit.count() + 999) / 1000);
        throw failure(FailureKind::stalled,
                      u"nothing received for %1 ms"_s.arg(settings.stall_limit.count()), url,
                      seconds);
    }
    if (error == QNetworkReply::InsecureRedirectError)
        throw failure(FailureKind::insecure_redirect, reply->errorString(), url);
    if (error != QNetworkReply::NoError && !is_status_error(error)) {
        // Once the answer has begun, a broken connection cuts the body short.
        const FailureKind kind = transfer.head_taken() ? FailureKind::cut_off
                                 : body == Body::page  ? FailureKind::page_unreadable
                                                       : FailureKind::unreachable;
        throw failure(kind, reply->errorString(), url);
    }
    // The rest of the body, and the head of an answer whose body was empty.
    transfer.drain();
    transfer.rethrow_failure();
    transfer.check_whole();
    return transfer.answer();
}

} // namespace tervalo
