// bench_rate_limit: how close transfers keep to --limit-rate. Fetches recordings from a local
// server that sends as fast as the client reads, through one rate budget as tervalo-cli shares
// it among its jobs: one long body, three bodies at once, and a short 1 MiB body, which libcurl's
// own limit let through in a tenth of a second. Prints each run's time and its rate against the
// limit.
#include "net/failure.h"
#include "net/http_get.h"
#include "net/workers.h"
#include "server_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Answers "GET /<bytes>" with that many bytes, as fast as the client takes them.
class Server : public ServerThread {
    void answer(QTcpSocket* socket) override {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray request = socket->readAll();
            if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            const qint64 size = request.split(' ').value(1).mid(1).toLongLong();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Connection: close\r\nContent-Length: " +
                          QByteArray::number(size) + "\r\n\r\n");
            const QByteArray chunk(64 * 1024, 'x');
            auto sent = std::make_shared<qint64>(0);
            const auto more = [socket, chunk, sent, size] {
                while (*sent < size && socket->bytesToWrite() < 4 * chunk.size()) {
                    const qint64 piece = std::min<qint64>(chunk.size(), size - *sent);
                    socket->write(chunk.constData(), piece);
                    *sent += piece;
                }
                if (*sent == size && socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
    }
};

// Fetches `jobs` bodies of `size` bytes at once under one budget of `rate` bytes a second and
// prints how long they took.
void measure(const char* what, quint16 port, qint64 rate, int jobs, qint64 size) {
    tervalo::TransferSettings settings;
    settings.rate_budget = std::make_shared<tervalo::RateBudget>(rate);
    const QUrl url(u"http://127.0.0.1:%1/%2"_s.arg(port).arg(size));
    QElapsedTimer clock;
    clock.start();
    tervalo::Workers workers;
    std::vector<qint64> received(size_t(jobs), 0);
    for (int job = 0; job < jobs; ++job)
        workers.start([&, job](tervalo::TaskContext& context) {
            try {
                tervalo::http_get(
                    {.url = url,
                     .body = tervalo::Body::recording,
                     .settings = settings,
                     .sink = [&](QByteArrayView chunk) { received[size_t(job)] += chunk.size(); }},
                    context);
            } catch (const tervalo::Failure& failure) {
                std::fprintf(stderr, "%s: %s\n", what, qPrintable(failure.message()));
            }
        });
    workers.wait();
    const double seconds = clock.elapsed() / 1000.0;
    qint64 total = 0;
    for (const qint64 bytes : received)
        total += bytes;
    // The budget lets a tenth of a second's worth through at once.
    const double ideal = (double(total) - rate / 10.0) / double(rate);
    std::printf("%-34s limit=%7.1f KiB/s jobs=%d bytes=%9lld elapsed_s=%6.2f ideal_s=%6.2f "
                "rate=%7.1f KiB/s (%5.1f %% of the limit)\n",
                what, rate / 1024.0, jobs, static_cast<long long>(total), seconds, ideal,
                total / seconds / 1024.0, 100.0 * total / seconds / double(rate));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Server server;
    server.start();
    const quint16 port = server.port();
    measure("one job, 8 MiB", port, 2 * 1024 * 1024, 1, 8 * 1024 * 1024);
    measure("three jobs sharing, 3 x 3 MiB", port, 2 * 1024 * 1024, 3, 3 * 1024 * 1024);
    measure("a short body, 1 MiB at 200k", port, 200 * 1024, 1, 1024 * 1024);
    measure("three short bodies, 3 x 1 MiB at 1m", port, 1024 * 1024, 3, 1024 * 1024);
    server.quit();
    server.wait();
    return 0;
}
