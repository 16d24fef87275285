#include "system/file_manager.h"

#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <QDir>
#include <QProcess>
#elif defined(Q_OS_MACOS)
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QUrl>
#endif

using namespace Qt::StringLiterals;

namespace tervalo {

#if defined(Q_OS_WIN)

bool show_in_file_manager(const QString& file) {
    // Explorer reads its command line by its own rules: "/select," and the quoted path must
    // reach it as one piece, which QProcess's quoting of separate arguments would break apart
    // (and a comma in the path would end the path for it unquoted).
    QProcess explorer;
    explorer.setProgram(u"explorer.exe"_s);
    explorer.setNativeArguments(
        u"/select,\""_s + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()) + u'"');
    return explorer.startDetached();
}

#elif defined(Q_OS_MACOS)

bool show_in_file_manager(const QString& file) {
    return QProcess::startDetached(u"open"_s, {u"-R"_s, QFileInfo(file).absoluteFilePath()});
}

#else

bool show_in_file_manager(const QString& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    const QUrl uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    call << QStringList{uri.toString(QUrl::FullyEncoded)} << QString();
    // The bus answers at once when no file manager serves the name, and a file manager that
    // runs answers at once too. One the bus has to start first may take longer: the request is
    // with it then, and the caller must not open a second window beside the one that comes.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage ||
           QDBusError(reply).type() == QDBusError::NoReply;
}

#endif

} // namespace tervalo
