/*
 * Serves canned answers to the tests' HTTP and HTTPS requests from a thread of its own. The test
 * thread sets routes and reads counters while the server's thread looks answers up and counts, and
 * the two meet in Routes, under its mutex. Each accepted socket gets a Connection, which reads a
 * request's head, takes a copy of the response whose turn it is, waits out its delay and writes it
 * as its behaviour says, driven by the socket's signals and by timers. Constructing a TestServer
 * returns once the port is known; destroying it ends the thread's event loop and waits for it.
 */
#include "test_server.h"

#include "test_data.h"
#include "test_main.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <future>
#include <limits>

using namespace Qt::StringLiterals;

namespace tervalo::test {

// Owned by the TestServer and its thread together. The keys are targets exactly as the request
// line has them, query included; a target without a route still gets its hits and head noted. The
// two threads may come at any moment, so each access takes the mutex.
struct TestServer::Routes {
    mutable QMutex mutex;
    QHash<QByteArray, QList<Response>> responses;
    QHash<QByteArray, int> hits;
    QHash<QByteArray, qint64> sent;
    QHash<QByteArray, int> closed;
    QHash<QByteArray, QByteArray> heads;
    int connections = 0;

    void note_sent(const QByteArray& target, qint64 bytes) {
        const QMutexLocker lock(&mutex);
        sent[target] += bytes;
    }
    void note_closed(const QByteArray& target) {
        const QMutexLocker lock(&mutex);
        ++closed[target];
    }

    void note_connection() {
        const QMutexLocker lock(&mutex);
        ++connections;
    }

    // Counting comes first, which makes the count the turn, from 1 on: with two responses the
    // third request takes min(3, 2) - 1 = 1, the last. A list must hold at least one response. The
    // copy is made under the lock, so a route replaced while an answer is being sent changes later
    // answers only.
    Response answer(const QByteArray& target, const QByteArray& head) {
        const QMutexLocker lock(&mutex);
        ++hits[target];
        heads[target] = head;
        const auto found = responses.constFind(target);
        if (found != responses.constEnd())
            return found->at(std::min(hits[target], int(found->size())) - 1);
        return {.status = 404, .content_type = "text/plain", .body = "not found\n"};
    }
};

namespace {

// Keeps the socket's queue short, so a body of many megabytes is not copied into it at once.
constexpr qint64 chunk_size = 64 * 1024;
// 256 KiB. The queue is looked at before each write, so one more chunk may land on top of it.
constexpr qint64 queue_limit = 4 * chunk_size;

QByteArray reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

bool accepts_deflate(const QByteArray& request_head) {
    for (const QByteArray& line : request_head.split('\n')) {
        if (line.toLower().startsWith("accept-encoding:"))
            return line.contains("deflate");
    }
    return false;
}

// The value of the request header `name` (lower case), empty when there is none.
QByteArray header_value(const QByteArray& request_head, const QByteArray& name) {
    for (const QByteArray& line : request_head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().toLower() == name)
            return line.sliced(colon + 1).trimmed();
    }
    return {};
}

// Makes `response` the rest that a Range request asks for, where it may (Response::serve_ranges).
void serve_range(Response& response, const QByteArray& request_head) {
    // Only the open form "bytes=N-" is served; with any other form, such as "bytes=-500", the
    // response stays whole.
    const QByteArray range = header_value(request_head, "range");
    if (!range.startsWith("bytes=") || !range.endsWith('-'))
        return;
    bool number = false;
    // "bytes=500-" loses its first 6 characters and the dash, which leaves 500. A list such as
    // "bytes=0-1,5-" leaves "0-1,5", which is no number, and the response stays whole.
    const qint64 start = range.sliced(6).chopped(1).toLongLong(&number);
    if (!number || start < 0 || start >= response.body.size())
        return;
    if (const QByteArray if_range = header_value(request_head, "if-range");
        !if_range.isEmpty() && !response.ignore_if_range) {
        // The validator is compared byte for byte, a date like a tag: an earlier or later date
        // does not count.
        const bool same = std::any_of(
            response.headers.cbegin(), response.headers.cend(), [&](const auto& header) {
                const QByteArray name = header.first.toLower();
                return (name == "etag" || name == "last-modified") && header.second == if_range;
            });
        if (!same)
            return;
    }
    // Taken before the body is cut, since Content-Range tells the whole's size: a body of 1000
    // bytes asked for from 400 gives "bytes 400-999/1000" and the 600 bytes left.
    const qint64 total = response.body.size();
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + QByteArray::number(start) + '-' +
                                                       QByteArray::number(total - 1) + '/' +
                                                       QByteArray::number(total));
    response.body = response.body.sliced(start);
}

// The length is that of the body as it now stands, so this comes after a range or compression has
// changed the body. An endless body gets no length even when send_length is set.
QByteArray head_of(const Response& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reason_phrase(response.status) + "\r\n";
    if (response.send_length && response.behaviour != Behaviour::endless)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.keep_alive)
        head += "Connection: close\r\n";
    if (!response.content_type.isEmpty())
        head += "Content-Type: " + response.content_type + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

// One accepted connection: reads a request, then answers as its route says. It is a child of
// its socket and goes with it.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, TestServer::Routes& routes)
        : QObject(socket)
        , socket_(socket)
        , routes_(routes) {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::read_request);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::send_more);
        // Under TLS, bytesWritten tells of plain bytes that went into encryption, and
        // encryptedBytesWritten of those that left for the network. queued() counts both, so
        // either may make room.
        if (const auto* ssl = qobject_cast<QSslSocket*>(socket))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, &Connection::send_more);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that closes while idle between two kept-alive requests is not counted, as
        // it is answering nothing then.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (answering_)
                routes_.note_closed(target_);
        });
        // A peer that goes while the answer fills the socket's buffers is seen when a write
        // fails. Qt on Windows tries again only when the system says the socket can take more,
        // and under Wine the note of the close that comes meanwhile can be lost, which left the
        // connection open for a minute: so the queue is offered to the socket now and then.
        connect(&retry_writes_, &QTimer::timeout, this, [this] {
            if (queued() > 0)
                socket_->flush();
        });
        retry_writes_.start(100);
        connect(&pace_, &QTimer::timeout, this, &Connection::send_paced);
        routes_.note_connection();
        // The request may have come before readyRead was connected, and no second signal would
        // tell of it.
        read_request();
    }

private:
    // Does nothing until the blank line that ends the head has come, and leaves further bytes in
    // the socket while an answer is under way; send_more calls it again once a kept connection is
    // free.
    void read_request() {
        if (answering_)
            return;
        request_ += socket_->readAll();
        const qsizetype end_of_head = request_.indexOf("\r\n\r\n");
        if (end_of_head < 0)
            return;
        answering_ = true;
        const QList<QByteArray> request_line = request_.first(request_.indexOf("\r\n")).split(' ');
        // For "GET /rec/a.m4a HTTP/1.1" this is "/rec/a.m4a"; through a proxy it is the whole
        // address. A line without a second word gives an empty target.
        target_ = request_line.value(1);
        const QByteArray head = request_.first(end_of_head);
        // What follows the head stays, as it may be the start of the next request.
        request_.remove(0, end_of_head + 4);
        response_ = routes_.answer(target_, head);
        if (response_.delay.count() > 0)
            QTimer::singleShot(response_.delay, this, [this, head] { answer_once_let(head); });
        else
            answer_once_let(head);
    }

    // Looks again every 10 ms through the event loop rather than blocking, so the thread's other
    // connections go on. The timer belongs to this object and ends with it.
    void answer_once_let(const QByteArray& head) {
        if (response_.held_until && !*response_.held_until) {
            QTimer::singleShot(std::chrono::milliseconds(10), this,
                               [this, head] { answer_once_let(head); });
            return;
        }
        answer(head);
    }

    // The order matters: the range is cut from the plain body, then deflated, and only then is the
    // head made, whose length must fit what is sent.
    void answer(const QByteArray& head) {
        if (response_.serve_ranges)
            serve_range(response_, head);
        if (response_.deflate_if_accepted && accepts_deflate(head)) {
            response_.headers.emplace_back("Content-Encoding", "deflate");
            // qCompress puts the length before the zlib stream that deflate means.
            response_.body = qCompress(response_.body).sliced(4);
        }
        switch (response_.behaviour) {
        case Behaviour::stall:
            return;
        case Behaviour::close_before_headers:
            socket_->disconnectFromHost();
            return;
        case Behaviour::paced:
            socket_->write(head_of(response_));
            pace_.start(response_.pace_interval);
            return;
        case Behaviour::endless:
            head_ = head_of(response_);
            end_ = std::numeric_limits<qint64>::max();
            send_more();
            return;
        case Behaviour::normal:
        case Behaviour::reset_midway:
        case Behaviour::stall_midway:
            break;
        }
        head_ = head_of(response_);
        // Counted from the first byte of the head: a cut body of 2 MiB ends 1 MiB after the head,
        // though the head promised it all.
        end_ =
            head_.size() + (response_.behaviour == Behaviour::normal ? response_.body.size()
                                                                     : response_.body.size() / 2);
        send_more();
    }

    qint64 queued() const {
        const auto* ssl = qobject_cast<const QSslSocket*>(socket_);
        return socket_->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
    }

    // Writes until the queue is full or end_ is reached, and is called again by each signal of
    // written bytes. A paced answer is kept out: its end_ stays 0, and the last branch below would
    // abort the connection as soon as its head had left.
    void send_more() {
        if (!answering_ || done_ || response_.behaviour == Behaviour::paced)
            return;
        while (sent_ < end_ && queued() < queue_limit) {
            const bool in_head = sent_ < head_.size();
            // An endless body is the body over and over.
            const qint64 in_body =
                response_.body.isEmpty() ? 0 : (sent_ - head_.size()) % response_.body.size();
            const QByteArrayView from = in_head ? QByteArrayView(head_).sliced(sent_)
                                                : QByteArrayView(response_.body).sliced(in_body);
            // A piece ends where the head or the body does, so no write holds bytes of both and
            // note_sent counts body bytes alone.
            const qint64 size = std::min({chunk_size, qint64(from.size()), end_ - sent_});
            const qint64 written = socket_->write(from.data(), size);
            if (written <= 0)
                return;
            sent_ += written;
            if (!in_head)
                routes_.note_sent(target_, written);
        }
        if (sent_ < end_)
            return;
        if (response_.behaviour == Behaviour::normal && response_.keep_alive) {
            // Ready for the next request, which may already have come.
            answering_ = false;
            // Set back before reading on, because read_request may find a whole request and come
            // straight back into send_more.
            sent_ = 0;
            read_request();
        } else if (response_.behaviour == Behaviour::normal) {
            done_ = true;
            socket_->disconnectFromHost();
        } else if (response_.behaviour == Behaviour::stall_midway) {
            done_ = true;
        } else if (queued() == 0) {
            // Only once the half body has left, so the client sees it before the connection ends.
            done_ = true;
            socket_->abort();
        }
    }

    // The next few bytes of a paced body; the connection ends after the last.
    void send_paced() {
        const QByteArrayView rest = QByteArrayView(response_.body).sliced(paced_);
        // The last piece may be shorter than pace_bytes. An empty body ends the connection at the
        // first tick.
        const QByteArrayView piece =
            rest.first(std::min<qsizetype>(response_.pace_bytes, rest.size()));
        socket_->write(piece.data(), piece.size());
        routes_.note_sent(target_, piece.size());
        paced_ += piece.size();
        if (paced_ == response_.body.size()) {
            pace_.stop();
            socket_->disconnectFromHost();
        }
    }

    QTcpSocket* socket_;
    TestServer::Routes& routes_;
    QByteArray request_;
    QByteArray target_;
    QTimer pace_;
    QTimer retry_writes_;
    qsizetype paced_ = 0;
    bool answering_ = false;
    bool done_ = false;
    Response response_;
    QByteArray head_;
    // Both count head and body together; send_more stops when sent_ reaches end_.
    qint64 sent_ = 0;
    qint64 end_ = 0;
};

// The server asks its clients for no certificate, hence VerifyNone; whether a client trusts the
// server's is the client's to check.
QSslConfiguration server_tls(Tls tls) {
    const QString name = tls == Tls::trusted ? u"server"_s : u"self_signed"_s;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(test_data(u"tls/"_s + name + u".pem"_s)));
    config.setPrivateKey(QSslKey(test_data(u"tls/"_s + name + u".key"_s), QSsl::Rsa));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

} // namespace

class TestServer::Thread : public QThread {
public:
    Thread(Tls tls, std::shared_ptr<Routes> routes)
        : tls_(tls)
        , routes_(std::move(routes)) {}

    // To be called once, before start(): a promise gives out its future a single time.
    std::future<quint16> listening() { return port_.get_future(); }

private:
    void run() override {
        // Made here so that the listener and its sockets belong to this thread.
        std::unique_ptr<QTcpServer> listener;
        if (tls_ == Tls::none) {
            listener = std::make_unique<QTcpServer>();
        } else {
            auto ssl = std::make_unique<QSslServer>();
            ssl->setSslConfiguration(server_tls(tls_));
            listener = std::move(ssl);
        }
        QObject::connect(listener.get(), &QTcpServer::pendingConnectionAvailable, listener.get(),
                         [&] {
                             // One signal may stand for several connections, so all that wait are
                             // taken. Each Connection is owned by its socket, and the socket by
                             // the listener, which goes when run() ends.
                             while (QTcpSocket* socket = listener->nextPendingConnection())
                                 new Connection(socket, *routes_);
                         });
        if (!listener->listen(QHostAddress::LocalHost))
            qFatal("test server cannot listen: %s", qPrintable(listener->errorString()));
        // Told only after listen(), when the system has chosen the port.
        port_.set_value(listener->serverPort());
        exec();
    }

    Tls tls_;
    std::shared_ptr<Routes> routes_;
    std::promise<quint16> port_;
};

QString tls_server_trouble() {
    static const QString trouble = [] {
        const TestServer server(Tls::untrusted);
        QSslSocket client;
        // The question is whether a handshake works at all, so the self-signed certificate must
        // not end it.
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        client.connectToHostEncrypted(u"127.0.0.1"_s, server.port());
        // A handshake that a busy machine delays is no reason to skip the tests of HTTPS.
        if (client.waitForEncrypted(patient_ms))
            return QString();
        return u"this system's TLS cannot serve HTTPS to the tests: "_s + client.errorString();
    }();
    return trouble;
}

TestServer::TestServer(Tls tls)
    : tls_(tls)
    , routes_(std::make_shared<Routes>())
    , thread_(std::make_unique<Thread>(tls, routes_)) {
    std::future<quint16> port = thread_->listening();
    thread_->start();
    // Blocks until the thread listens, so port() and url() hold from the moment the constructor
    // returns.
    port_ = port.get();
}

TestServer::~TestServer() {
    // A QThread must not be destroyed while it runs; quit() ends exec(), and wait() sees run()
    // through.
    thread_->quit();
    thread_->wait();
}

QString TestServer::base() const {
    return (tls_ == Tls::none ? u"http"_s : u"https"_s) + u"://127.0.0.1:"_s +
           QString::number(port_);
}

QString TestServer::url(QByteArrayView path_and_query) const {
    return base() + QString::fromUtf8(path_and_query);
}

void TestServer::serve(const QByteArray& path_and_query, Response response) {
    serve_in_turn(path_and_query, {std::move(response)});
}

// Replaces the route but keeps its hit count: a list set after two requests starts with its third
// response. Set a list before the first request to have it from the start.
void TestServer::serve_in_turn(const QByteArray& path_and_query, QList<Response> responses) {
    const QMutexLocker lock(&routes_->mutex);
    routes_->responses.insert(path_and_query, std::move(responses));
}

int TestServer::hits(const QByteArray& path_and_query) const {
    const QMutexLocker lock(&routes_->mutex);
    return routes_->hits.value(path_and_query);
}

// Counted when the socket takes the bytes, so the client may have received fewer.
qint64 TestServer::body_bytes_sent(const QByteArray& path_and_query) const {
    const QMutexLocker lock(&routes_->mutex);
    return routes_->sent.value(path_and_query);
}

int TestServer::closed(const QByteArray& path_and_query) const {
    const QMutexLocker lock(&routes_->mutex);
    return routes_->closed.value(path_and_query);
}

QByteArray TestServer::request_head(const QByteArray& path_and_query) const {
    const QMutexLocker lock(&routes_->mutex);
    return routes_->heads.value(path_and_query);
}

int TestServer::connections() const {
    const QMutexLocker lock(&routes_->mutex);
    return routes_->connections;
}

void trust_test_ca() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromData(test_data(u"tls/ca.pem")));
    QSslConfiguration::setDefaultConfiguration(config);
}

QString refused_address() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("cannot find a free port: %s", qPrintable(probe.errorString()));
    // The port was free a moment ago and is closed again, but nothing reserves it.
    const quint16 port = probe.serverPort();
    probe.close();
    return u"http://127.0.0.1:"_s + QString::number(port) + u"/"_s;
}

} // namespace tervalo::test
