#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

// A small HTTP/1.1 server on 127.0.0.1 for tests. It runs on a thread of its own, so it keeps
// serving while the test thread blocks inside the code under test.
namespace tervalo::test {

enum class Tls {
    none,      // plain HTTP
    trusted,   // HTTPS with a certificate signed by the test CA (see trust_test_ca)
    untrusted, // HTTPS with a self-signed certificate nobody trusts
};

// How the server treats a request once it has read it.
enum class Behaviour {
    normal,
    stall,                // sends nothing and keeps the connection open
    reset_midway,         // sends the headers and half the body, then aborts the connection
    stall_midway,         // sends the headers and half the body, then nothing, keeping it open
    close_before_headers, // closes the connection without an answer
    paced,                // sends the headers, then pace_bytes of the body every pace_interval
    endless,              // sends the headers without a length, then the body over and over
                          // until the client closes the connection
};

// The "{}" let designated initializers leave members out without a -Wextra warning.
struct Response {
    int status = 200;
    QByteArray content_type{};                          // no Content-Type header when empty
    QList<std::pair<QByteArray, QByteArray>> headers{}; // e.g. Location
    QByteArray body{};
    Behaviour behaviour = Behaviour::normal;
    // Sends the body deflated, with Content-Encoding: deflate, to a request that accepts
    // deflate, as web servers do.
    bool deflate_if_accepted = false;
    // Without a Content-Length the body ends where the connection does.
    bool send_length = true;
    // Keeps the connection open for the next request once the body is sent, as servers do for
    // a client that asks for it (Behaviour::normal only).
    bool keep_alive = false;
    int pace_bytes = 1;
    std::chrono::milliseconds pace_interval{100};
    // How long the server waits, once it has read the request, before it answers at all.
    std::chrono::milliseconds delay{0};
    // When set, the server answers (after `delay`) only once the test sets it to true, so that
    // the test can change things while the program waits for this answer.
    std::shared_ptr<const std::atomic<bool>> held_until{};
    // Answers a request for "Range: bytes=N-", N within the body, with a 206 of the body from N
    // and its Content-Range, as web servers do, unless an If-Range it carries is neither the
    // response's ETag nor its Last-Modified (from `headers`): then with the whole, as asked.
    bool serve_ranges = false;
    // With serve_ranges, answers the range whatever If-Range says, as some servers and caches
    // do.
    bool ignore_if_range = false;
};

class TestServer {
public:
    explicit TestServer(Tls tls = Tls::none);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    QString base() const;
    QString url(QByteArrayView path_and_query) const;
    quint16 port() const { return port_; }

    // Answers requests for `path_and_query` (as sent on the request line) with `response`;
    // other targets get a 404. May be called while the server is serving.
    void serve(const QByteArray& path_and_query, Response response);
    // Answers the first request for `path_and_query` with the first of `responses`, the second
    // with the second and so on, and every later one with the last.
    void serve_in_turn(const QByteArray& path_and_query, QList<Response> responses);
    // How many requests for `path_and_query` have arrived.
    int hits(const QByteArray& path_and_query) const;
    // How many bytes of body have been handed to the connections that answer `path_and_query`.
    qint64 body_bytes_sent(const QByteArray& path_and_query) const;
    // How many connections that answered `path_and_query` have been closed, by either side.
    int closed(const QByteArray& path_and_query) const;
    // The head of the last request for `path_and_query`: request line and headers.
    QByteArray request_head(const QByteArray& path_and_query) const;
    // How many connections the server has accepted.
    int connections() const;

    // Public only so that the connection handling in the .cpp can name them.
    struct Routes;
    class Thread;

private:
    Tls tls_;
    std::shared_ptr<Routes> routes_;
    std::unique_ptr<Thread> thread_;
    quint16 port_ = 0;
};

// Why this system's TLS cannot serve HTTPS to the tests, empty when it can: schannel under Wine
// acts as a client only. Found out once, by a handshake with a server of the tests.
QString tls_server_trouble();

// Skips the running test, with the reason, where the tests cannot serve HTTPS.
#define SKIP_WITHOUT_TLS_SERVER()                                                                  \
    do {                                                                                           \
        if (const QString trouble = tervalo::test::tls_server_trouble(); !trouble.isEmpty())       \
            QSKIP(qPrintable(trouble));                                                            \
    } while (false)

// Adds the test CA to Qt's default TLS configuration, whose added certificates every transfer
// of the process trusts, on any thread.
void trust_test_ca();

// A web address on 127.0.0.1 where nothing listens.
QString refused_address();

} // namespace tervalo::test
