// bench_hostile endless: reads a share page that streams 1 GiB without a length, as a home page
// import would, and prints the peak resident memory over the process's idle figure.
// bench_hostile drip: saves a recording that arrives one byte every 5 s, under the default
// transfer settings, and prints how long it took to fail.
// Each runs its server on a thread of its own on 127.0.0.1.
#include "downloads/media.h"
#include "net/failure.h"
#include "net/workers.h"
#include "pages/share_page.h"
#include "server_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 endless_bytes = qint64(1) << 30;

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Answers every connection as `drip` says: the whole GiB as fast as the client takes it, or a
// byte every 5 s.
class Server : public ServerThread {
public:
    explicit Server(bool drip)
        : drip_(drip) {}

private:
    void answer(QTcpSocket* socket) override {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            if (drip_) {
                // A recording's start (an empty ID3 tag), then the drip.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: "
                              "close\r\n\r\nID3\x04\0\0\0\0\0\0"_ba);
                auto* timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                timer->start(5000);
                return;
            }
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
            const QByteArray chunk = QByteArray("<p>the page goes on</p>\n").repeated(2730);
            auto sent = std::make_shared<qint64>(0);
            const auto more = [socket, chunk, sent] {
                while (*sent < endless_bytes && socket->bytesToWrite() < 4 * chunk.size()) {
                    socket->write(chunk);
                    *sent += chunk.size();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
    }

    const bool drip_;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || (args[1] != u"endless"_s && args[1] != u"drip"_s)) {
        std::fprintf(stderr, "usage: bench_hostile endless|drip\n");
        return 2;
    }
    const bool drip = args[1] == u"drip"_s;
    Server server(drip);
    server.start();
    const QString address = u"http://127.0.0.1:%1/page"_s.arg(server.port());
    const long idle = peak_kib();
    QElapsedTimer clock;
    clock.start();
    QString outcome = u"no failure"_s;
    try {
        tervalo::Workers workers;
        tervalo::TaskContext context(workers);
        if (drip) {
            QTemporaryDir folder;
            tervalo::fetch_media_file(context, address, folder.path(), u"drip.m4a"_s, {}, {});
        } else {
            tervalo::extract_page_data(context, address, {});
        }
    } catch (const tervalo::Failure& failure) {
        outcome = failure.message();
    }
    std::printf("%s: %s\nelapsed_s=%.1f idle_kib=%ld peak_kib=%ld over_idle_mib=%.1f\n",
                qPrintable(args[1]), qPrintable(outcome), clock.elapsed() / 1000.0, idle,
                peak_kib(), (peak_kib() - idle) / 1024.0);
    server.quit();
    server.wait();
    return 0;
}
