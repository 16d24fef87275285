#include "app/activity.h"

#include "app/main_window.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

constexpr int bar_height = 6;
constexpr int gap = 4;

} // namespace

void place_activity_line(MainWindow& w, QWidget* parent) {
    const int width = activity_right - activity_left;
    w.activity_bar = new QProgressBar(parent);
    w.activity_bar->setTextVisible(false);
    w.activity_bar->setRange(0, 100);
    w.activity_bar->reset();
    w.activity_bar->setGeometry(activity_left, activity_top + 2, width, bar_height);

    const int text_top = activity_top + 2 + bar_height + gap;
    const int text_height = activity_bottom - text_top;
    w.activity_label = new QLabel(parent);
    w.activity_label->setFont(w.download_label->font());
    w.activity_label->setGeometry(activity_left, text_top, width, text_height);

    w.open_folder_label = new QLabel(u"<a href=\"#\">打开文件夹</a>"_s, parent);
    w.open_folder_label->setFont(w.download_label->font());
    w.open_folder_label->setTextFormat(Qt::RichText);
    w.open_folder_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                                 Qt::LinksAccessibleByKeyboard);
    const int link_width =
        QFontMetrics(w.open_folder_label->font()).horizontalAdvance(u"打开文件夹"_s) + 4;
    w.open_folder_label->setGeometry(activity_right - link_width, text_top, link_width,
                                     text_height);
    w.open_folder_label->hide();
    QObject::connect(w.open_folder_label, &QLabel::linkActivated, w.open_folder_label,
                     [&w] { QDesktopServices::openUrl(QUrl::fromLocalFile(w.activity_folder)); });
}

void show_activity(MainWindow& w, const ActivityLine& line) {
    w.activity_folder = line.folder;
    w.open_folder_label->setVisible(!line.folder.isEmpty());
    const int room = w.activity_label->width() -
                     (line.folder.isEmpty() ? 0 : w.open_folder_label->width() + gap);
    w.activity_label->setStyleSheet(line.failed ? u"color: #FF0000"_s : QString());
    // A long file name would run under the link or out of the window: its middle goes.
    w.activity_label->setText(
        QFontMetrics(w.activity_label->font()).elidedText(line.text, Qt::ElideMiddle, room));
    w.activity_label->setToolTip(line.text);

    if (line.busy) {
        w.activity_bar->setRange(0, 0);
    } else {
        w.activity_bar->setRange(0, 100);
        if (line.percent)
            w.activity_bar->setValue(*line.percent);
        else
            w.activity_bar->reset();
    }
}

} // namespace tervalo
