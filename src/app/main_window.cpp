#include "app/main_window.h"

#include "app/activity.h"
#include "app/commands.h"
#include "app/program_icon.h"
#include "app/row_actions.h"
#include "app/row_marks.h"
#include "app/services.h"
#include "app/standard_icons.h"
#include "downloads/temporary_files.h"
#include "list/download_list.h"
#include "system/platform.h"
#include "tasks/status_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <iterator>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

const QString sky_blue = u"#87CEEB"_s;
const QString red = u"#FF0000"_s;
const QString green = u"#008000"_s;
const QString focus_frame = u"#00008B"_s;

QFont text_font(int point_size) {
    // The window's own face on Windows, then faces of the same look that keep the Chinese
    // texts readable where it is not installed.
    QFont font;
    font.setFamilies({u"Microsoft Yahei Light"_s, u"Microsoft YaHei"_s, u"WenQuanYi Micro Hei"_s,
                      u"PingFang SC"_s, u"Noto Sans CJK SC"_s});
    font.setPointSize(point_size);
    return font;
}

QLabel* place_label(QWidget* parent, const QString& text, int point_size, int x, int y,
                    const QString& colour = {}) {
    auto* label = new QLabel(text, parent);
    // Shown as given, whatever it holds: the status line shows what tasks set.
    label->setTextFormat(Qt::PlainText);
    label->setFont(text_font(point_size));
    if (!colour.isEmpty())
        label->setStyleSheet(u"color: "_s + colour);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// One text line high and 25 characters wide, flat.
QPlainTextEdit* place_text_box(QWidget* parent, int x, int y) {
    auto* box = new QPlainTextEdit(parent);
    box->setFont(text_font(16));
    box->setFrameShape(QFrame::NoFrame);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setTabChangesFocus(true);
    box->document()->setDocumentMargin(2);
    const QFontMetrics metrics(box->font());
    const int margins = 2 * 2;
    box->setGeometry(x, y, 25 * metrics.horizontalAdvance(u'0') + margins,
                     metrics.lineSpacing() + margins);
    return box;
}

// Thirteen characters wide and one text line high, flat and sky blue.
QPushButton* place_button(QWidget* parent, const QString& text, int x, int y) {
    auto* button = new QPushButton(text, parent);
    // Keyboard focus draws a dark frame, plain against the blue and the window's grey alike.
    button->setStyleSheet(
        u"QPushButton { background-color: %1; border: none; }"
        u"QPushButton:pressed { background-color: #6CB6D6; }"
        u"QPushButton:focus { border: 2px solid %2; }"_s.arg(sky_blue, focus_frame));
    const QFontMetrics metrics(button->font());
    // Never past the window's right edge, where the last button under the list stands, even
    // with a font wider than the one the layout was drawn with.
    button->setGeometry(x, y,
                        std::min(13 * metrics.horizontalAdvance(u'0'), inner_size.width() - x),
                        metrics.height() + 8);
    return button;
}

// Where the buttons under the list stand.
constexpr int list_buttons_y = 325;

// The download list's table: four centred columns, 14 rows high, no expanders, several rows
// selectable; its own scroll bar gives way to `vsb`, which moves with it both ways.
void place_list(MainWindow& w, QWidget* parent) {
    w.list = new DownloadList(w.tk1.get());
    w.tree = new QTreeView(parent);
    w.tree->setModel(w.list);
    w.tree->setItemDelegateForColumn(0, new RowMarkDelegate(w.tree));
    w.tree->setRootIsDecorated(false);
    w.tree->setItemsExpandable(false);
    w.tree->setUniformRowHeights(true);
    w.tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    w.tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    w.tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = w.tree->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    const int widths[] = {50, 120, 130, 60};
    int width = 0;
    for (int column = 0; column < int(std::size(widths)); ++column) {
        header->resizeSection(column, widths[column]);
        width += widths[column];
    }
    // Rows a little taller than the text, but never so tall that the list reaches the buttons
    // under it: with Windows' fonts 14 such rows and the header did, by a few pixels.
    const int frame = 2 * w.tree->frameWidth();
    const int list_top = 10;
    const int chrome = header->sizeHint().height() + frame;
    const int row_height = std::min(QFontMetrics(w.tree->font()).height() + 6,
                                    (list_buttons_y - list_top - chrome) / visible_list_rows);
    w.tree->setStyleSheet(u"QTreeView::item { height: %1px; }"_s.arg(row_height));
    w.tree->setGeometry(370, list_top, width + frame, chrome + visible_list_rows * row_height);

    w.vsb = new QScrollBar(Qt::Vertical, parent);
    w.vsb->setGeometry(735, 25, w.vsb->sizeHint().width(), 300);
    QScrollBar* view_bar = w.tree->verticalScrollBar();
    QObject::connect(view_bar, &QScrollBar::rangeChanged, w.vsb, &QScrollBar::setRange);
    QObject::connect(view_bar, &QScrollBar::valueChanged, w.vsb, &QScrollBar::setValue);
    QObject::connect(w.vsb, &QScrollBar::valueChanged, view_bar, &QScrollBar::setValue);
    w.vsb->setRange(view_bar->minimum(), view_bar->maximum());
    w.vsb->setPageStep(visible_list_rows);
}

void name_widgets(const MainWindow& w) {
    const std::pair<QObject*, const char16_t*> names[] = {
        {w.tk1.get(), u"tk1"},
        {w.menubar, u"menubar"},
        {w.input_label, u"input_label"},
        {w.input_url, u"input_url"},
        {w.tip_label, u"tip_label"},
        {w.add_button, u"add_button"},
        {w.start_button, u"start_button"},
        {w.tip5_label, u"tip5_label"},
        {w.tip3_label, u"tip3_label"},
        {w.tip4_label, u"tip4_label"},
        {w.input_user_label, u"input_user_label"},
        {w.input_user_url, u"input_user_url"},
        {w.start_user_button, u"start_user_button"},
        {w.tip7_label, u"tip7_label"},
        {w.tree, u"tree"},
        {w.vsb, u"vsb"},
        {w.del_select_button, u"del_select_button"},
        {w.del_all_button, u"del_all_button"},
        {w.download_all_button, u"download_all_button"},
        {w.quillfen_label, u"quillfen_label"},
        {w.download_label, u"download_label"},
        {w.activity_bar, u"activity_bar"},
        {w.activity_label, u"activity_label"},
        {w.open_folder_button, u"open_folder_button"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromUtf16(name));
}

// Tab walks the window as it reads: the left column top to bottom, then the list and its
// buttons. The creation order, which Qt follows otherwise, has the buttons last.
void set_tab_order(const MainWindow& w) {
    QWidget* const order[] = {
        w.input_url,      w.add_button,         w.start_button, w.open_folder_button,
        w.input_user_url, w.start_user_button,  w.tree,         w.del_select_button,
        w.del_all_button, w.download_all_button};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// A screen reader names each box after the label above it, and the list after what it holds.
void name_for_screen_readers(const MainWindow& w) {
    w.input_url->setAccessibleName(w.input_label->text());
    w.input_user_url->setAccessibleName(w.input_user_label->text());
    w.tree->setAccessibleName(u"下载列表"_s);
}

} // namespace

MainWindow::MainWindow() = default;
MainWindow::~MainWindow() = default;

QPoint centred_position(QSize screen, QSize window) {
    return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
}

int run_main_window(MainWindow& window) {
    window.tk1->show();
    const int exit_code = QApplication::exec();
    // Settles under way have a bounded time to end. A worker that has not ended by then, held by
    // a disk that does not answer, ends with the process, which does not wait for it: the
    // temporary files that workers still hold are removed first, as a second Ctrl+C removes
    // tervalo-cli's.
    if (!stop_workers(window, std::chrono::milliseconds(1500))) {
        const auto refused = remove_temporary_files_in_use();
        end_process(exit_code);
    }
    return exit_code;
}

void go_url(const MainWindow& window) {
    if (QDesktopServices::openUrl(QUrl(window.settings.forum_address)))
        return;
    QGuiApplication::clipboard()->setText(window.settings.forum_address);
    window.services.show_activity({.text = u"无法打开浏览器，论坛地址已复制到剪贴板"_s});
}

std::unique_ptr<MainWindow> build_main_window(const Settings& settings) {
    auto window = std::make_unique<MainWindow>();
    MainWindow& w = *window;
    w.settings = settings;

    keep_standard_icons();
    QApplication::setWindowIcon(program_icon());
    w.tk1 = std::make_unique<QMainWindow>();
    w.tk1->setWindowTitle(u"Tervalo v2.0 By Oskeld"_s);

    // The one entry sits in the bar itself; a native bar (macOS) would drop an entry that
    // opens no menu.
    w.menubar = new QMenuBar;
    w.menubar->setNativeMenuBar(false);
    QObject::connect(w.menubar->addAction(u"Quillfen"_s), &QAction::triggered, w.tk1.get(),
                     [&w] { go_url(w); });
    w.tk1->setMenuBar(w.menubar);

    auto* inner = new QWidget;
    inner->setFixedSize(inner_size);
    w.tk1->setCentralWidget(inner);
    w.tk1->layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w.tk1->move(centred_position(screen->size(), inner_size));

    w.input_label = place_label(inner, u"输入K歌分享链接"_s, 15, 90, 30);
    w.input_url = place_text_box(inner, 20, 70);
    w.tip_label = place_label(inner, u"按Ctrl+V键粘贴网址"_s, 10, 20, 110);
    w.tip5_label = place_label(inner, u"注意：点击后请等待下载完成后继续操作"_s, 11, 20, 140, red);
    w.tip3_label = place_label(inner, u"作者：Brinmoor"_s, 10, 20, 170);
    w.tip4_label = place_label(inner, u"本软件为免费软件，谨防被骗"_s, 10, 140, 170, red);
    w.input_user_label = place_label(inner, u"输入歌手主页分享链接"_s, 15, 70, 230, green);
    w.input_user_url = place_text_box(inner, 20, 270);
    w.tip7_label = place_label(inner, u"目前只能获取作者主页前8个作品"_s, 10, 20, 315);
    w.quillfen_label = place_label(inner, u"Quillfen论坛："_s + settings.forum_address, 9, 0, 360);
    w.download_label = place_label(inner, status_text::waiting, 9, 500, 360);
    // Room for the longest status text, so a new one is never cut off.
    w.download_label->setFixedWidth(inner_size.width() - w.download_label->x());
    place_activity_line(w, inner);

    place_list(w, inner);

    w.add_button = place_button(inner, u"添加到列表"_s, 150, 110);
    w.start_button = place_button(inner, u"解析下载"_s, 260, 110);
    w.start_user_button = place_button(inner, u"解析歌曲"_s, 224, 310);
    w.del_select_button = place_button(inner, u"删除选中"_s, 390, list_buttons_y);
    w.del_all_button = place_button(inner, u"清空列表"_s, 500, list_buttons_y);
    w.download_all_button = place_button(inner, u"全部下载"_s, 610, list_buttons_y);

    name_widgets(w);
    set_tab_order(w);
    name_for_screen_readers(w);
    w.services = window_services(w);
    bind_commands(w);
    bind_row_actions(w);
    return window;
}

} // namespace tervalo
