#pragma once

#include <QIcon>
#include <QProxyStyle>

#include <map>
#include <tuple>

namespace tervalo {

// The application's style, which keeps each standard icon once found. Qt's styles look a
// standard icon up anew every time one is asked for; in an icon theme that lacks it (hicolor,
// where no desktop names another) that is a search through hundreds of folders, over 10 ms on
// the UI thread, for each message box, its OK button, and each marked row the list paints.
class StandardIconCache : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    // The icon, its direction (some point the other way right to left) and the device pixel
    // ratio of the screen it goes to.
    using Key = std::tuple<StandardPixmap, Qt::LayoutDirection, qreal>;
    mutable std::map<Key, QIcon> icons_;
    // The icon theme that the icons come from: another one brings other icons.
    mutable QString theme_;
};

// Where an icon theme is in use, makes the application's style a StandardIconCache over the
// style it would have, unless it is one already. Before any widget is made, so that none is
// polished twice.
void keep_standard_icons();

} // namespace tervalo
