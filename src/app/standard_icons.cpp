#include "app/standard_icons.h"

#include <QApplication>
#include <QStyleOption>
#include <QWidget>

namespace tervalo {

QIcon StandardIconCache::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                      const QWidget* widget) const {
    if (QIcon::themeName() != theme_) {
        icons_.clear();
        theme_ = QIcon::themeName();
    }
    const Key key{icon, option ? option->direction : QGuiApplication::layoutDirection(),
                  widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio()};
    const auto known = icons_.find(key);
    if (known != icons_.end())
        return known->second;
    const QIcon found = QProxyStyle::standardIcon(icon, option, widget);
    icons_.emplace(key, found);
    return found;
}

void keep_standard_icons() {
    // Only where icons come from an icon theme: elsewhere (Windows, macOS, no desktop) the
    // style draws its icons itself and its own, native, stays untouched. Without a base style
    // of its own, a proxy set as the application's style takes the one the application would
    // have had: the desktop's, or one asked for with -style.
    if (!QIcon::themeName().isEmpty() && !dynamic_cast<StandardIconCache*>(QApplication::style()))
        QApplication::setStyle(new StandardIconCache);
}

} // namespace tervalo
