#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <future>

// A server on 127.0.0.1 that runs on a thread of its own, so that it keeps answering while the
// code measured blocks the main thread. Each connection is handed to answer() on that thread.
class ServerThread : public QThread {
public:
    // Waits until the server listens.
    quint16 port() { return port_.get_future().get(); }

protected:
    virtual void answer(QTcpSocket* socket) = 0;

private:
    void run() override {
        QTcpServer listener;
        QObject::connect(&listener, &QTcpServer::pendingConnectionAvailable, [&] {
            while (QTcpSocket* socket = listener.nextPendingConnection())
                answer(socket);
        });
        listener.listen(QHostAddress::LocalHost);
        port_.set_value(listener.serverPort());
        exec();
    }

    std::promise<quint16> port_;
};
