#include "system/file_manager.h"

#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <QDir>
#include <QProcess>
#elif defined(Q_OS_MACOS)
#include <QProcess>
#else
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QUrl>
#endif

using namespace Qt::StringLiterals;

namespace tervalo {

#if defined(Q_OS_WIN)

void show_in_file_manager(const QString& file, std::function<void()> not_shown) {
    // Explorer reads its command line by its own rules: "/select," and the quoted path must
    // reach it as one piece, which QProcess's quoting of separate arguments would break apart
    // (and a comma in the path would end the path for it unquoted).
    QProcess explorer;
    explorer.setProgram(u"explorer.exe"_s);
    explorer.setNativeArguments(
        u"/select,\""_s + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()) + u'"');
    if (!explorer.startDetached())
        not_shown();
}

#elif defined(Q_OS_MACOS)

void show_in_file_manager(const QString& file, std::function<void()> not_shown) {
    if (!QProcess::startDetached(u"open"_s, {u"-R"_s, QFileInfo(file).absoluteFilePath()}))
        not_shown();
}

#else

void show_in_file_manager(const QString& file, std::function<void()> not_shown) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        not_shown();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    const QUrl uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    call << QStringList{uri.toString(QUrl::FullyEncoded)} << QString();
    // The bus answers at once when no file manager serves the name; the window goes on
    // meanwhile. A file manager that took the call but never answered has it all the same.
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer,
                     [not_shown = std::move(not_shown)](QDBusPendingCallWatcher* answered) {
                         const QDBusError::ErrorType error = answered->error().type();
                         if (answered->isError() && error != QDBusError::NoReply &&
                             error != QDBusError::Timeout)
                             not_shown();
                         answered->deleteLater();
                     });
}

#endif

} // namespace tervalo
