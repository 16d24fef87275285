#pragma once

#include <QString>

namespace tervalo {

// Shows `summary` and `body` as a desktop notification, through the notification server of the
// session bus (org.freedesktop.Notifications), under Tervalo's name and icon. It never waits for
// the server: returns whether the request went out, false where there is no session bus. Windows
// and macOS: nothing is shown and it returns false (on Windows the taskbar button flashes
// instead, see taskbar.h).
bool show_desktop_notification(const QString& summary, const QString& body);

} // namespace tervalo
