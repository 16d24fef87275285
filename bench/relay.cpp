// bench_relay UPSTREAM_PORT DELAY_MS: a TCP relay on 127.0.0.1 that stands for a distant
// server. It prints "port=N" once it listens, then forwards every connection to
// 127.0.0.1:UPSTREAM_PORT, holding every piece DELAY_MS in each direction (one round trip is
// twice that), and the first bytes a client sends one round trip more, as a real connect costs.
// There is no netem on the machines the benchmarks run on. It runs until it is killed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

QElapsedTimer clock_since_start;

// One direction of a connection: what arrived from one socket, each piece written to the other
// once its time has come. An empty piece stands for the end of the stream.
class Direction : public QObject {
public:
    Direction(QTcpSocket* from, QTcpSocket* to, qint64 delay_ms, qint64 not_before_ms)
        : QObject(from)
        , to_(to)
        , delay_ms_(delay_ms)
        , not_before_ms_(not_before_ms) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &Direction::release);
        connect(from, &QTcpSocket::readyRead, this, [this, from] { hold(from->readAll()); });
        connect(from, &QTcpSocket::disconnected, this, [this] { hold({}); });
    }

private:
    void hold(QByteArray piece) {
        const qint64 due = std::max(clock_since_start.elapsed() + delay_ms_, not_before_ms_);
        pieces_.push_back({due, std::move(piece)});
        if (!timer_.isActive())
            timer_.start(std::max<qint64>(0, pieces_.front().due - clock_since_start.elapsed()));
    }

    void release() {
        while (!pieces_.empty() && pieces_.front().due <= clock_since_start.elapsed()) {
            if (!to_)
                return;
            if (pieces_.front().bytes.isEmpty())
                to_->disconnectFromHost();
            else
                to_->write(pieces_.front().bytes);
            pieces_.pop_front();
        }
        if (!pieces_.empty())
            timer_.start(std::max<qint64>(0, pieces_.front().due - clock_since_start.elapsed()));
    }

    struct Piece {
        qint64 due;
        QByteArray bytes;
    };
    QPointer<QTcpSocket> to_;
    const qint64 delay_ms_;
    const qint64 not_before_ms_;
    std::deque<Piece> pieces_;
    QTimer timer_;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok_port = false;
    bool ok_delay = false;
    const auto upstream_port = args.value(1).toUShort(&ok_port);
    const qint64 delay_ms = args.value(2).toLongLong(&ok_delay);
    if (args.size() != 3 || !ok_port || !ok_delay) {
        std::fprintf(stderr, "usage: bench_relay UPSTREAM_PORT DELAY_MS\n");
        return 2;
    }
    clock_since_start.start();
    QTcpServer listener;
    QObject::connect(&listener, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* client = listener.nextPendingConnection()) {
            auto* upstream = new QTcpSocket(client);
            const qint64 accepted = clock_since_start.elapsed();
            new Direction(client, upstream, delay_ms, accepted + 3 * delay_ms);
            new Direction(upstream, client, delay_ms, 0);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, upstream_port);
        }
    });
    if (!listener.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::printf("port=%u\n", listener.serverPort());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
