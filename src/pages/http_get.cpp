#include "pages/http_get.h"

#include "pages/failure.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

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

[[noreturn]] void fail(const QString& what, const QUrl& url) {
    throw Failure((what + u": "_s + url.toDisplayString()).toStdString());
}

} // namespace

QUrl web_address(const QString& text) {
    const QUrl url(text);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        throw Failure((u"not a web address: "_s + text).toStdString());
    return url;
}

HttpAnswer http_get(const QUrl& url, QIODevice& sink, Body body,
                    std::chrono::milliseconds stall_limit) {
    QThread* const thread = QThread::currentThread();
    if (thread->isInterruptionRequested())
        fail(u"stopped before"_s, url);

    // A manager belongs to the thread that made it; each call has its own, so calls on
    // different workers share nothing.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(stall_limit.count()));
    if (body == Body::recording)
        request.setRawHeader("Accept-Encoding", "identity");
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    reply->setReadBufferSize(read_ahead_limit);

    HttpAnswer answer;
    bool status_read = false;
    bool refused_status = false;
    bool write_failed = false;
    qint64 received = 0;

    // Decides on the status once, before the first byte of the body is written.
    const auto status_accepted = [&] {
        if (!status_read) {
            status_read = true;
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            refused_status =
                body == Body::recording && (answer.status < 200 || answer.status > 299);
        }
        return !refused_status;
    };
    const auto drain = [&] {
        if (write_failed || !status_accepted()) {
            reply->abort();
            return;
        }
        // Reading exactly what is available hands over the reply's own chunk when it holds
        // one, without the copy that readAll() always makes.
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(reply->bytesAvailable());
            received += chunk.size();
            if (sink.write(chunk) != chunk.size()) {
                write_failed = true;
                reply->abort();
                return;
            }
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished() || thread->isInterruptionRequested()) {
        reply->abort();
        fail(u"stopped"_s, url);
    }

    const auto check_drained = [&] {
        if (write_failed)
            fail(u"could not write "_s + sink.errorString(), url);
        if (refused_status)
            fail(u"HTTP status "_s + QString::number(answer.status), url);
    };
    check_drained();
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        fail(u"nothing received for "_s + QString::number(stall_limit.count()) + u" ms"_s, url);
    if (error != QNetworkReply::NoError && !is_status_error(error))
        fail(reply->errorString(), url);
    // The rest of the body, and the status of an answer whose body was empty.
    drain();
    check_drained();
    // Qt may report a connection closed half-way through the body as a clean end.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != received)
        fail(u"body cut off after "_s + QString::number(received) + u" of "_s +
                 QString::number(length.toLongLong()) + u" bytes"_s,
             url);

    // Qt leaves alone an encoding it did not ask for: those bytes are not the recording.
    const QByteArray encoding = reply->rawHeader("Content-Encoding");
    if (body == Body::recording && !encoding.isEmpty() &&
        encoding.compare("identity", Qt::CaseInsensitive) != 0)
        fail(u"body sent with Content-Encoding "_s + QString::fromLatin1(encoding), url);

    answer.content_type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    return answer;
}

} // namespace tervalo
