#include "system/desktop_notification.h"
#include "system/file_manager.h"
#include "test_main.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tervalo;

namespace {

// What the desktop's file manager was asked to show.
struct ShowItemsCall {
    QStringList uris;
    QString startup_id;
};

// The file manager of the desktop, as the session bus offers it. Its calls come on the
// thread of the test's bus, as the window waits for the answer on its own.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // False: it takes the call but never answers, as a file manager still starting up.
    std::atomic<bool> answers = true;

    QList<ShowItemsCall> calls() const {
        const QMutexLocker lock(&mutex_);
        return calls_;
    }
    void forget() {
        const QMutexLocker lock(&mutex_);
        calls_.clear();
    }

public slots:
    void ShowItems(const QStringList& uris, const QString& startup_id,
                   const QDBusMessage& message) {
        const QMutexLocker lock(&mutex_);
        calls_.append({uris, startup_id});
        if (!answers)
            message.setDelayedReply(true);
    }

private:
    mutable QMutex mutex_;
    QList<ShowItemsCall> calls_;
};

// A notification as the server got it.
struct NotifyCall {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
};

// The desktop's notification server. Its one method takes exactly the types of the protocol
// (susssasa{sv}i): a call of any other signature finds no method here.
class NotificationServerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<NotifyCall> calls() const {
        const QMutexLocker lock(&mutex_);
        return calls_;
    }
    void forget() {
        const QMutexLocker lock(&mutex_);
        calls_.clear();
    }

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout) {
        const QMutexLocker lock(&mutex_);
        calls_.append(
            {app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        return uint(calls_.size());
    }

private:
    mutable QMutex mutex_;
    QList<NotifyCall> calls_;
};

const QString file_manager_service = u"org.freedesktop.FileManager1"_s;
const QString file_manager_path = u"/org/freedesktop/FileManager1"_s;
const QString notifications_service = u"org.freedesktop.Notifications"_s;
const QString notifications_path = u"/org/freedesktop/Notifications"_s;

// A bus of the test's own, which starts no service and admits every call, so that nothing of
// the machine's desktop answers.
QByteArray bus_configuration(const QString& folder) {
    return (uR"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"_s +
            folder + uR"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)"_s)
        .toUtf8();
}

// Whether `uri` is a file URI that a file manager reads back as `path`: ASCII alone, every
// character that a URI reserves or forbids in a path written as %XX.
bool names_the_file(const QString& uri, const QString& path) {
    const QString prefix = u"file://"_s;
    if (!uri.startsWith(prefix))
        return false;
    const QString encoded = uri.mid(prefix.size());
    const QString allowed = u"-._~!$&'()*+,;=:@/%"_s;
    for (const QChar c : encoded) {
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || allowed.contains(c)))
            return false;
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toLatin1())) == path;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir bus_folder_;
    QProcess bus_;
    QThread stand_in_thread_;
    std::unique_ptr<FileManagerStandIn> file_manager_;
    std::unique_ptr<NotificationServerStandIn> notifications_;
    QTemporaryDir files_;

    QDBusConnection stand_in_bus() const { return QDBusConnection(u"desktop stand-in"_s); }

    // Puts the file manager on the bus: its name, its object, or both.
    void offer_file_manager(bool name, bool object) {
        if (name)
            QVERIFY(stand_in_bus().registerService(file_manager_service));
        if (object)
            QVERIFY(stand_in_bus().registerObject(file_manager_path, file_manager_.get(),
                                                  QDBusConnection::ExportAllSlots));
    }

    void offer_notification_server() {
        QVERIFY(stand_in_bus().registerService(notifications_service));
        QVERIFY(stand_in_bus().registerObject(notifications_path, notifications_.get(),
                                              QDBusConnection::ExportAllSlots));
    }

    // A file of `relative_path` under the test's folder.
    QString make_file(const QString& relative_path) const {
        const QString path = files_.filePath(relative_path);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        return path;
    }

private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed (Debian's dbus-daemon): no session bus to test "
                  "the file manager and notifications on");
        QVERIFY(bus_folder_.isValid());
        QVERIFY(files_.isValid());
        QFile configuration(bus_folder_.filePath(u"bus.conf"_s));
        QVERIFY(configuration.open(QIODevice::WriteOnly));
        configuration.write(bus_configuration(bus_folder_.path()));
        configuration.close();

        bus_.start(daemon, {u"--config-file="_s + configuration.fileName(), u"--nofork"_s,
                            u"--print-address=1"_s});
        QVERIFY2(bus_.waitForStarted(), qPrintable(bus_.errorString()));
        while (!bus_.canReadLine() && bus_.waitForReadyRead(30'000)) {
        }
        const QByteArray address = bus_.readLine().trimmed();
        QVERIFY2(!address.isEmpty(), bus_.readAllStandardError().constData());

        // Before anything reaches for the session bus, which Qt connects to once a process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        QVERIFY(QDBusConnection::connectToBus(QString::fromUtf8(address), u"desktop stand-in"_s)
                    .isConnected());
        file_manager_ = std::make_unique<FileManagerStandIn>();
        notifications_ = std::make_unique<NotificationServerStandIn>();
        file_manager_->moveToThread(&stand_in_thread_);
        notifications_->moveToThread(&stand_in_thread_);
        stand_in_thread_.start();
    }

    void cleanup() {
        if (!file_manager_)
            return;
        stand_in_bus().unregisterObject(file_manager_path);
        stand_in_bus().unregisterObject(notifications_path);
        stand_in_bus().unregisterService(file_manager_service);
        stand_in_bus().unregisterService(notifications_service);
        file_manager_->answers = true;
        file_manager_->forget();
        notifications_->forget();
    }

    void cleanupTestCase() {
        stand_in_thread_.quit();
        stand_in_thread_.wait();
        file_manager_.reset();
        notifications_.reset();
        QDBusConnection::disconnectFromBus(u"desktop stand-in"_s);
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished();
        }
    }

    void file_manager_shows_the_file_data() {
        QTest::addColumn<QString>("relative_path");
        QTest::newRow("plain") << u"song.m4a"_s;
        QTest::newRow("spaces and Chinese") << u"我的 录音/晴天 - 小明.m4a"_s;
        // Characters that end a URI's path, start an escape or part Explorer's arguments.
        QTest::newRow("reserved in URIs") << u"a#b?c%41d, e;f.m4a"_s;
    }

    void file_manager_shows_the_file() {
        QFETCH(QString, relative_path);
        offer_file_manager(true, true);
        const QString path = make_file(relative_path);
        QVERIFY(!path.isEmpty());

        bool not_shown = false;
        show_in_file_manager(path, [&] { not_shown = true; });
        QTRY_COMPARE_WITH_TIMEOUT(file_manager_->calls().size(), 1, test::patient_ms);
        // The answer has come back by the time the next call is made.
        QTest::qWait(200);
        QVERIFY(!not_shown);

        const QList<ShowItemsCall> calls = file_manager_->calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].uris.size(), 1);
        QVERIFY2(names_the_file(calls[0].uris[0], path), qPrintable(calls[0].uris[0]));
        QCOMPARE(calls[0].startup_id, QString());
    }

    // One that the bus has to start may answer late; it has the request all the same, and a
    // second window must not open beside it.
    void file_manager_slow_to_answer_has_the_request() {
        offer_file_manager(true, true);
        file_manager_->answers = false;
        const QString path = make_file(u"晴天.m4a"_s);

        bool not_shown = false;
        show_in_file_manager(path, [&] { not_shown = true; });
        QTRY_COMPARE_WITH_TIMEOUT(file_manager_->calls().size(), 1, test::patient_ms);
        QTest::qWait(200);
        QVERIFY(!not_shown);
        QVERIFY(names_the_file(file_manager_->calls()[0].uris[0], path));
    }

    void without_a_file_manager_the_caller_opens_the_folder_data() {
        QTest::addColumn<bool>("name");
        QTest::addColumn<bool>("object");
        QTest::newRow("no one has the name") << false << false;
        QTest::newRow("its name without the object") << true << false;
    }

    void without_a_file_manager_the_caller_opens_the_folder() {
        QFETCH(bool, name);
        QFETCH(bool, object);
        offer_file_manager(name, object);
        bool not_shown = false;
        show_in_file_manager(make_file(u"晴天.m4a"_s), [&] { not_shown = true; });
        QTRY_VERIFY_WITH_TIMEOUT(not_shown, test::patient_ms);
    }

    void notification_reaches_the_server_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("saved") << u"下载完成"_s << u"已保存 7 首，1 首失败"_s;
        QTest::newRow("empty body") << u"下载失败"_s << QString();
    }

    void notification_reaches_the_server() {
        QFETCH(QString, summary);
        QFETCH(QString, body);
        offer_notification_server();

        QVERIFY(show_desktop_notification(summary, body));

        QTRY_COMPARE_WITH_TIMEOUT(notifications_->calls().size(), 1, test::patient_ms);
        const NotifyCall call = notifications_->calls()[0];
        QCOMPARE(call.app_name, u"Tervalo"_s);
        QCOMPARE(call.replaces_id, 0u);
        QCOMPARE(call.summary, summary);
        QCOMPARE(call.body, body);
        QCOMPARE(call.actions, QStringList());
        QCOMPARE(call.expire_timeout, -1);
        QCOMPARE(call.hints.keys(), QStringList{u"desktop-entry"_s});

        // The entry and the icon are those that the installation puts in place, so that the
        // desktop shows the notification as Tervalo's.
        const QDir packaging(QStringLiteral(TERVALO_PACKAGING_DIR));
        QFile desktop_file(
            packaging.filePath(call.hints.value(u"desktop-entry"_s).toString() + u".desktop"_s));
        QVERIFY2(desktop_file.open(QIODevice::ReadOnly), qPrintable(desktop_file.fileName()));
        const QStringList entry = QString::fromUtf8(desktop_file.readAll()).split(u'\n');
        QVERIFY(entry.contains(u"Icon="_s + call.app_icon));
        QVERIFY(packaging.exists(call.app_icon + u".svg"_s));
    }
};

TERVALO_TEST_GUILESS_MAIN(TestDesktop)
#include "test_desktop.moc"
