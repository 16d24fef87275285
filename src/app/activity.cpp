#include "app/activity.h"

#include "app/main_window.h"
#include "list/download_list.h"
#include "system/desktop_notification.h"
#include "system/taskbar.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

constexpr int bar_height = 6;
constexpr int gap = 4;
constexpr int text_top = activity_top + 2 + bar_height + gap;

// Opens the folder of the latest download; where no file manager opens it, copies its path and
// says so.
void open_folder(MainWindow& w) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(w.activity_folder)))
        return;
    QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(w.activity_folder));
    show_activity(w, {.text = u"无法打开文件管理器，文件夹路径已复制到剪贴板"_s});
}

// `line` as the label shows it in `room` pixels on one line: only its name gives way. Empty
// when even the rest does not fit.
QString one_line(const QFontMetrics& metrics, const ActivityLine& line, int room) {
    const QString whole = line.whole();
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    if (line.name.isEmpty())
        return {};
    ActivityLine without_name = line;
    without_name.name.clear();
    // The parts' widths need not add up to the line's (shaping, kerning, rounding: one pixel too
    // many with Windows' fonts), so the line is measured whole and its name cut further while
    // it does not fit. A name cut to a few characters says nothing.
    const int least_name = 4 * metrics.horizontalAdvance(u'M');
    ActivityLine shortened = line;
    for (int name_room = room - metrics.horizontalAdvance(without_name.whole());
         name_room >= least_name;) {
        shortened.name = metrics.elidedText(line.name, Qt::ElideMiddle, name_room);
        const QString text = shortened.whole();
        const int over = metrics.horizontalAdvance(text) - room;
        if (over <= 0)
            return text;
        name_room -= over;
    }
    return {};
}

// `line` wrapped into a box `room` wide and `height` high. The name gives way until the text fits,
// or until little of it is left: a text without a name, a failure's reason, is never cut.
QString wrapped_text(const QFontMetrics& metrics, const ActivityLine& line, int room, int height) {
    ActivityLine shortened = line;
    for (int name_room = room / 2;; name_room = name_room * 3 / 4) {
        shortened.name = metrics.elidedText(line.name, Qt::ElideMiddle, name_room);
        const QString text = shortened.whole();
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, room, height * 100), Qt::TextWordWrap, text);
        if (needed.height() <= height || name_room < 4 * metrics.horizontalAdvance(u'M'))
            return text;
    }
}

void draw_held_figures(MainWindow& w);

} // namespace

void place_activity_line(MainWindow& w, QWidget* parent) {
    const int width = activity_right - activity_left;
    w.activity_bar = new QProgressBar(parent);
    w.activity_bar->setTextVisible(false);
    w.activity_bar->setRange(0, 100);
    w.activity_bar->reset();
    w.activity_bar->setGeometry(activity_left, activity_top + 2, width, bar_height);
    w.activity_bar->setAccessibleName(u"下载进度"_s);

    // The line holds names from pages and files: taken for rich text, a name's tags would
    // format it, and its images would be read from disk on the UI thread.
    w.activity_label = new QLabel(parent);
    w.activity_label->setTextFormat(Qt::PlainText);
    w.activity_label->setFont(w.download_label->font());
    w.activity_label->setGeometry(activity_left, text_top, width, activity_bottom - text_top);

    // A button drawn as a link: one stop for Tab, pressed with Space or Enter.
    w.open_folder_button = new QPushButton(u"打开文件夹"_s, parent);
    w.open_folder_button->setFont(w.download_label->font());
    w.open_folder_button->setCursor(Qt::PointingHandCursor);
    w.open_folder_button->setStyleSheet(
        u"QPushButton { border: none; color: palette(link); text-decoration: underline; }"
        u"QPushButton:focus { border: 2px solid palette(link); }"_s);
    const int link_width =
        QFontMetrics(w.open_folder_button->font()).horizontalAdvance(u"打开文件夹"_s) + 8;
    w.open_folder_button->setGeometry(activity_right - link_width, text_top, link_width,
                                      activity_bottom - text_top);
    w.open_folder_button->hide();
    QObject::connect(w.open_folder_button, &QPushButton::clicked, w.open_folder_button,
                     [&w] { open_folder(w); });

    // A transfer that goes quiet would otherwise show its last speed for as long as the stall
    // limit allows.
    w.activity_stall_timer = new QTimer(w.activity_label);
    w.activity_stall_timer->setSingleShot(true);
    w.activity_stall_timer->setInterval(waiting_for_data_ms);
    QObject::connect(w.activity_stall_timer, &QTimer::timeout, w.activity_label, [&w] {
        ActivityLine waiting = w.activity_shown;
        waiting.speed = u"等待数据…"_s;
        show_activity(w, waiting);
        w.activity_stall_timer->stop();
    });

    w.activity_held_timer = new QTimer(w.activity_label);
    w.activity_held_timer->setSingleShot(true);
    QObject::connect(w.activity_held_timer, &QTimer::timeout, w.activity_label,
                     [&w] { draw_held_figures(w); });
}

namespace {

// A run shorter than this ends without a word from the desktop, neither a notification nor a
// flash: the user is still looking.
constexpr qint64 told_run_ms = 3000;

// A transfer that ran for a while and ended while the user is in another window is told by the
// desktop: a notification with the line's sentence (Linux), a flashing taskbar button (Windows).
void tell_run_end(const MainWindow& w, const ActivityLine& line, quintptr window) {
    if (w.tk1->isActiveWindow() || !w.run_clock.isValid() || w.run_clock.elapsed() < told_run_ms)
        return;
    flash_taskbar_button(window);
    show_desktop_notification(line.failed ? u"Tervalo：下载失败"_s : u"Tervalo：下载结束"_s,
                              line.whole().toHtmlEscaped());
}

// The taskbar button shows what the activity line's bar shows while a transfer runs.
void show_on_taskbar(MainWindow& w, const ActivityLine& line) {
    // Before the window is shown it has no button, and asking for its handle would make one.
    // Only the system's own windows have a taskbar button: the id of an offscreen window is no
    // window handle, and a flash sent to it under Wine reached another thread's window and
    // waited for that thread for good.
    if (!w.tk1->windowHandle() || QGuiApplication::platformName() == u"offscreen"_s)
        return;
    const quintptr window = w.tk1->windowHandle()->winId();
    // A finished line keeps its full bar, but nothing runs any more.
    const bool running = line.busy || line.progress;
    if (line.failed)
        show_taskbar_progress(window, TaskbarProgress::failed);
    else if (line.busy || (running && !line.percent))
        show_taskbar_progress(window, TaskbarProgress::unknown);
    else if (running)
        show_taskbar_progress(window, TaskbarProgress::value, *line.percent);
    else
        show_taskbar_progress(window, TaskbarProgress::none);
    if (running && !w.taskbar_running)
        w.run_clock.start();
    if (w.taskbar_running && !running)
        tell_run_end(w, line, window);
    w.taskbar_running = running;
}

// Puts `given` on the activity line at once.
void draw_activity(MainWindow& w, const ActivityLine& given) {
    // Laying out a text costs time by its length, and a page can make a name millions of
    // characters long: the line takes as much of it as the list shows.
    ActivityLine line = given;
    line.name.truncate(shown_characters);
    w.activity_shown = line;
    if (line.progress)
        w.activity_stall_timer->start();
    else
        w.activity_stall_timer->stop();

    w.activity_folder = line.folder;
    w.open_folder_button->setVisible(!line.folder.isEmpty());
    const int width = activity_right - activity_left;
    const int room = width - (line.folder.isEmpty() ? 0 : w.open_folder_button->width() + gap);
    w.activity_label->setStyleSheet(line.failed ? u"color: "_s + failure_red : QString());
    const QFontMetrics metrics(w.activity_label->font());
    const QString shown = one_line(metrics, line, room);
    // What does not fit on one line takes the bar's place too and wraps: a reason is never cut.
    const bool wrapped = shown.isEmpty();
    w.activity_label->setWordWrap(wrapped);
    w.activity_label->setAlignment(wrapped ? Qt::AlignLeft | Qt::AlignTop
                                           : Qt::AlignLeft | Qt::AlignVCenter);
    const int height = activity_bottom - (wrapped ? activity_top : text_top);
    w.activity_label->setGeometry(activity_left, wrapped ? activity_top : text_top, room, height);
    w.activity_label->setText(wrapped ? wrapped_text(metrics, line, room, height) : shown);
    w.activity_bar->setHidden(wrapped);

    // The label's name is its whole text, set apart from the text so that a transfer's figures,
    // which change ten times a second, reach a screen reader only now and then. Its description
    // goes with it: it would otherwise be the tooltip, markup at times.
    const QString whole = line.whole();
    w.activity_label->setToolTip(tooltip_text(whole));
    if (!line.progress || !w.activity_announced.isValid() ||
        w.activity_announced.hasExpired(progress_announcement_ms)) {
        w.activity_label->setAccessibleName(whole);
        w.activity_label->setAccessibleDescription(whole);
        w.activity_announced.start();
    }

    if (line.busy) {
        w.activity_bar->setRange(0, 0);
    } else {
        w.activity_bar->setRange(0, 100);
        if (line.percent)
            w.activity_bar->setValue(*line.percent);
        else
            w.activity_bar->reset();
    }
    show_on_taskbar(w, line);
    if (line.progress)
        w.activity_figures_shown.start();
}

// Draws the figures that were held back, if any.
void draw_held_figures(MainWindow& w) {
    w.activity_held_timer->stop();
    if (std::optional<ActivityLine> held = std::exchange(w.activity_held, std::nullopt))
        draw_activity(w, *held);
}

} // namespace

void show_activity(MainWindow& w, const ActivityLine& line) {
    // Figures that follow figures within the interval wait for its end, the latest in place of
    // those before: each showing lays the line out and paints the bar at once, and several
    // transfers together send more figures than anyone reads.
    if (line.progress && w.activity_shown.progress && w.activity_figures_shown.isValid() &&
        !w.activity_figures_shown.hasExpired(figures_interval_ms)) {
        w.activity_held = line;
        if (!w.activity_held_timer->isActive())
            w.activity_held_timer->start(figures_interval_ms -
                                         int(w.activity_figures_shown.elapsed()));
        return;
    }
    // Whatever comes next shows after the latest figures, as they came before it.
    draw_held_figures(w);
    draw_activity(w, line);
}

} // namespace tervalo
