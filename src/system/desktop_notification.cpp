#include "system/desktop_notification.h"

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#endif

using namespace Qt::StringLiterals;

namespace tervalo {

#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)

bool show_desktop_notification(const QString&, const QString&) {
    return false;
}

#else

bool show_desktop_notification(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    // The icon's name and the menu entry's id are those that packaging/ installs
    // (tervalo.svg as the icon "tervalo", tervalo.desktop), so that the desktop shows the
    // notification as Tervalo's and can bring its window forward.
    const QVariantMap hints{{u"desktop-entry"_s, u"tervalo"_s}};
    call << u"Tervalo"_s << 0u << u"tervalo"_s << summary << body << QStringList() << hints << -1;
    // Sent without waiting for the answer (the notification's id), which nothing here needs: a
    // busy or hung server must not hold up the window.
    return bus.send(call);
}

#endif

} // namespace tervalo
