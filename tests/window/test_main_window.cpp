/*
 * Runs the main window against local test servers and checks what its user meets: the layout,
 * keyboard and screen-reader access, the single-link download, the activity line and closing. A
 * fresh window is built before each test, and its workers are stopped before it is destroyed. A
 * download test serves its pages, pastes the link and clicks, then waits for a message box, a
 * request at the server or the end of the workers, since transfers run beside the UI thread. Two
 * orders matter: the settings folder is redirected before the first window exists, and the libcurl
 * test runs before anything has been fetched.
 */
#include "app/activity.h"
#include "app/main_window.h"
#include "app/services.h"
#include "files.h"
#include "fixtures.h"
#include "net/failure.h"
#include "system/origin_mark.h"
#include "system/translations.h"
#include "tasks/task_report.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// Records the addresses that the window asks the desktop to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // In the order of the calls and with repeats, so that a test can tell one opening from two.
    QList<QUrl> opened;
public slots:
    // Has to be a slot that takes one QUrl: QDesktopServices::setUrlHandler is given only the name
    // "open" and finds it through the meta-object.
    void open(const QUrl& url) { opened.append(url); }
};

// The relative luminance of `colour`, as WCAG defines it.
double luminance(const QColor& colour) {
    // Undoes the gamma curve of one channel, given from 0 to 1: dark values lie on a straight
    // line, the rest on a power curve. 0 stays 0 and 1 stays 1.
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black comes out as 0 and white as 1.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// The WCAG contrast ratio of two colours, from 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    // The order of the colours does not matter. White on black gives 1.05 / 0.05 = 21, and two
    // equal colours give 1; the 0.05 also keeps the divisor from being zero.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Whether `text`, laid out in `label` as it lays it out, fits the label whole.
bool fits(const QLabel* label, const QString& text) {
    // Measures with the label's current font and size, so the text has to be set and the label
    // laid out before this is asked. A label that wraps is measured as a block, one that does not
    // as a single line.
    const QFontMetrics metrics(label->font());
    if (!label->wordWrap())
        return metrics.horizontalAdvance(text) <= label->width() &&
               metrics.height() <= label->height();
    // The width is the label's and the height far more than it needs, so the result tells how high
    // the wrapped text really gets. A piece that cannot be broken may still come out wider than
    // the label, hence the check of both sides.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, label->width(), 10'000), Qt::TextWordWrap, text);
    return needed.width() <= label->width() && needed.height() <= label->height();
}

// Whether a shared library whose file name starts with `name` is mapped into this process, as
// Linux lists them.
bool library_mapped(const QByteArray& name) {
    QFile maps(u"/proc/self/maps"_s);
    // The slash ties the name to the start of a path component: "/libcurl" is found in
    // "/usr/lib/libcurl.so" but not in "/usr/lib/mylibcurl.so". A file that cannot be opened reads
    // as "not mapped", so callers have to rule out systems without it first.
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains('/' + name);
}

} // namespace

// The slots run in the order they are declared, which keeps libcurl_loads_with_the_first_transfer
// ahead of the other tests. New tests that fetch something belong after it.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, across all tests and data rows, unlike the window, which
    // is made anew for each.
    TestServer server_;
    // Used by the data rows that ask for https; they are skipped where no such server can run.
    TestServer https_server_{Tls::trusted};
    QTemporaryDir config_home_; // the user's settings folder while the tests run
    // Owns the window and the dialog answerer.
    std::unique_ptr<WindowUnderTest> ui_;
    // Points into *ui_, like dialogs_ below, and dangles once ui_ is reset. A test that builds
    // another ui_ has to set both again.
    MainWindow* window_ = nullptr;
    DialogAnswerer* dialogs_ = nullptr;

    // Pastes `link` into the single-link box and clicks "解析下载".
    void paste_and_download(const QString& link) {
        // The pages to fetch and the chooser's answer in dialogs_->folder have to be set before
        // this is called, because the click opens the chooser at once.
        WindowUnderTest::paste(window_->input_url, link);
        // When this fails it returns from the helper alone: nothing is clicked, but the calling
        // test goes on.
        QCOMPARE(window_->input_url->toPlainText(), link);
        QTest::mouseClick(window_->start_button, Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        // Before any window or dialog, so that Qt's settings would land here, where
        // nothing_is_kept_between_runs looks for them.
        QVERIFY(config_home_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home_.path()));
        prepare_window_tests();
        load_qt_translations(); // as the program does; qt_dialogs_speak_chinese checks it
    }

    void init() {
        // The new window talks to server_, and the two pointers are taken from it afresh, since
        // those of the previous test went with its ui_.
        ui_ = std::make_unique<WindowUnderTest>(server_.base());
        window_ = ui_->window.get();
        dialogs_ = &ui_->dialogs;
    }

    void cleanup() {
        // Workers may still have something to hand to the window, so they end before it is
        // destroyed. If they do not end in time, the test fails here and the reset below is not
        // reached.
        QVERIFY(stop_workers(*window_, std::chrono::milliseconds(patient_ms)));
        ui_.reset();
    }

    // First of the tests, while nothing in this process has fetched anything: libcurl, with the
    // many libraries it brings, is loaded by the first transfer, not before the window shows.
    void libcurl_loads_with_the_first_transfer() {
        // Without /proc/self/maps the check would find nothing, and the second half of the test
        // would fail for the wrong reason.
        if (QSysInfo::kernelType() != u"linux"_s)
            QSKIP("only Linux lists the libraries a process has mapped in /proc/self/maps");
        QVERIFY(QTest::qWaitForWindowExposed(window_->tk1.get()));
        // Asked after the window is on the screen, so that anything loaded while it was built and
        // shown would be noticed.
        QVERIFY(!library_mapped("libcurl"));

        server_.serve("/media/first", {.body = after_id3_tag(QByteArray(1000, 'a'))});
        server_.serve("/play?s=first", {.content_type = "text/html; charset=utf-8",
                                        .body = song_page_html(server_.url("/media/first"), {},
                                                               u"晴天"_s, u"小鱼"_s)});
        paste_and_download(server_.url("/play?s=first"));
        // The success box marks the end of a whole download, so the library has certainly been
        // used by then.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);
        QCOMPARE(dialogs_->boxes[0].title, u"解析成功"_s);
        QVERIFY(library_mapped("libcurl"));
    }

    void window_is_fixed_centred_and_titled() {
        QCOMPARE(window_->tk1->windowTitle(), u"Tervalo v2.0 By Oskeld"_s);
        // The size is that of the central widget, without the menu bar above it. Equal minimum and
        // maximum sizes are what keep the user from resizing the window.
        QCOMPARE(window_->tk1->centralWidget()->size(), QSize(760, 380));
        QCOMPARE(window_->tk1->minimumSize(), window_->tk1->maximumSize());
        const QSize screen = QGuiApplication::primaryScreen()->size();
        // Compares with the same function that centred_position_truncates_toward_zero checks
        // against fixed numbers.
        QCOMPARE(window_->tk1->pos(), centred_position(screen, QSize(760, 380)));
    }

    void window_carries_the_program_icon_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%d px", size) << size;
    }

    // Each size drawn for itself from the desktop's icon, so that title bars, taskbars and
    // docks show it sharp instead of scaled from another size.
    void window_carries_the_program_icon() {
        QFETCH(int, size);
        const QIcon icon = window_->tk1->windowIcon();
        QVERIFY(!icon.isNull());
        // pixmap() alone would not prove this, as QIcon may scale a larger picture down to the
        // size asked for.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        // The ratio of 1.0 makes one picture pixel stand for one unit of size whatever the
        // screen's scaling, which the size check and the pixel positions below depend on.
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Clear in its rounded corner, drawn in its middle.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }

    void centred_position_truncates_toward_zero_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("expected");
        // The margins of 606 and 388 are halved to 303 and 194.
        QTest::newRow("even margins") << QSize(760 + 606, 380 + 388) << QPoint(303, 194);
        // An odd margin loses its half: 605 / 2 gives 302 and 1 / 2 gives 0.
        QTest::newRow("odd margin") << QSize(760 + 605, 380 + 1) << QPoint(302, 0);
        // The margins are -121 and -3. Truncated toward zero their halves are -60 and -1; rounding
        // down would give -61 and -2.
        QTest::newRow("narrower screen") << QSize(760 - 121, 380 - 3) << QPoint(-60, -1);
        QTest::newRow("same size") << QSize(760, 380) << QPoint(0, 0);
    }
    void centred_position_truncates_toward_zero() {
        QFETCH(QSize, screen);
        QFETCH(QPoint, expected);
        QCOMPARE(centred_position(screen, QSize(760, 380)), expected);
    }

    void widgets_stand_where_the_layout_puts_them_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("point_size"); // 0: the toolkit's default font
        // The name serves twice, as the title of the data row and as the object name by which the
        // widget is looked up.
        const auto row = [](const char16_t* name, QPoint position, const QString& text,
                            int point_size) {
            const QString n = QString::fromUtf16(name);
            QTest::newRow(n.toUtf8().constData()) << n << position << text << point_size;
        };
        row(u"input_label", {90, 30}, u"输入K歌分享链接"_s, 15);
        row(u"input_url", {20, 70}, {}, 16);
        row(u"tip_label", {20, 110}, u"按Ctrl+V键粘贴网址"_s, 10);
        row(u"add_button", {150, 110}, u"添加到列表"_s, 0);
        row(u"start_button", {260, 110}, u"解析下载"_s, 0);
        row(u"tip5_label", {20, 140}, u"注意：点击后请等待下载完成后继续操作"_s, 11);
        row(u"tip3_label", {20, 170}, u"作者：Brinmoor"_s, 10);
        row(u"tip4_label", {140, 170}, u"本软件为免费软件，谨防被骗"_s, 10);
        row(u"input_user_label", {70, 230}, u"输入歌手主页分享链接"_s, 15);
        row(u"input_user_url", {20, 270}, {}, 16);
        row(u"start_user_button", {224, 310}, u"解析歌曲"_s, 0);
        row(u"tip7_label", {20, 315}, u"目前只能获取作者主页前8个作品"_s, 10);
        // The tree and the bar are neither label, button nor text box, so their empty text is not
        // compared, only their position.
        row(u"tree", {370, 10}, {}, 0);
        row(u"vsb", {735, 25}, {}, 0);
        row(u"del_select_button", {390, 325}, u"删除选中"_s, 0);
        row(u"del_all_button", {500, 325}, u"清空列表"_s, 0);
        row(u"download_all_button", {610, 325}, u"全部下载"_s, 0);
        row(u"quillfen_label", {0, 360}, u"Quillfen论坛："_s + test_forum, 9);
        row(u"download_label", {500, 360}, u"状态：等待下载"_s, 9);
    }
    void widgets_stand_where_the_layout_puts_them() {
        QFETCH(QString, name);
        QFETCH(QPoint, position);
        QFETCH(QString, text);
        QFETCH(int, point_size);

        auto* widget = window_->tk1->centralWidget()->findChild<QWidget*>(name);
        QVERIFY(widget);
        // findChild also looks deeper. Being a direct child makes pos() a position in the central
        // widget, the coordinates the table uses.
        QCOMPARE(widget->parentWidget(), window_->tk1->centralWidget());
        QCOMPARE(widget->pos(), position);
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), text);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), text);
        else if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
            QCOMPARE(box->toPlainText(), text);
        // Rows with 0 leave the font to the toolkit and have nothing to compare.
        if (point_size > 0) {
            QCOMPARE(widget->font().pointSize(), point_size);
            // This is the family asked for, not the one drawn with, so it holds on machines
            // without that font. value(0) gives an empty string when no family was set.
            QCOMPARE(widget->font().families().value(0), u"Microsoft Yahei Light"_s);
        }
    }

    void widgets_fit_inside_the_window() {
        const QRect inner = window_->tk1->centralWidget()->rect();
        // Direct children only: geometry() is relative to the parent, so that of a deeper widget
        // could not be compared with this rectangle. Hidden children are checked as well.
        for (const QWidget* widget :
             window_->tk1->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(inner.contains(widget->geometry()), qPrintable(widget->objectName()));
        QCOMPARE(window_->vsb->height(), 300);
    }

    // Windows' fonts are taller and wider than this machine's: the list's rows follow the font,
    // and the buttons under it stand where the layout puts them whatever the font.
    void layout_holds_with_other_fonts_data() {
        QTest::addColumn<int>("pixel_size");
        for (const int size : {9, 13, 16, 20, 26})
            QTest::addRow("%d px", size) << size;
    }
    void layout_holds_with_other_fonts() {
        QFETCH(int, pixel_size);
        const QFont usual = QApplication::font();
        // The font belongs to the whole application. The guard puts it back even when a check
        // returns early, or later tests would be laid out with it.
        const auto restore = qScopeGuard([&usual] { QApplication::setFont(usual); });
        QFont font = usual;
        font.setPixelSize(pixel_size);
        // Set before the second window is built, so that its whole layout is made with this font.
        // The window from init was built with the usual one and is not looked at here.
        QApplication::setFont(font);

        const WindowUnderTest other(server_.base());
        const MainWindow& w = *other.window;
        const QRect inner = w.tk1->centralWidget()->rect();
        for (const QWidget* widget :
             w.tk1->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(inner.contains(widget->geometry()), qPrintable(widget->objectName()));
        // The list comes nearest to these buttons; if its height followed the font without a
        // limit, it would cover them.
        for (const QWidget* button : {w.del_select_button, w.del_all_button, w.download_all_button})
            QVERIFY2(!w.tree->geometry().intersects(button->geometry()),
                     qPrintable(u"tree overlaps "_s + button->objectName()));
    }

    void activity_line_stands_in_its_band() {
        // The constants for right and bottom name the first pixel outside the band, while a QRect
        // made from two points includes both, hence the - 1.
        const QRect band(QPoint(activity_left, activity_top),
                         QPoint(activity_right - 1, activity_bottom - 1));
        const QList<QWidget*> line{window_->activity_bar, window_->activity_label,
                                   window_->open_folder_button};
        for (QWidget* part : line) {
            QCOMPARE(part->parentWidget(), window_->tk1->centralWidget());
            QVERIFY2(band.contains(part->geometry()), qPrintable(part->objectName()));
            // Its text fits the height it has.
            if (qobject_cast<QLabel*>(part))
                QVERIFY(part->height() >= QFontMetrics(part->font()).height());
        }
        for (const QWidget* other :
             window_->tk1->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The parts of the line are compared with the other widgets only, not with one
            // another.
            if (line.contains(other))
                continue;
            for (const QWidget* part : line)
                QVERIFY2(!part->geometry().intersects(other->geometry()),
                         qPrintable(part->objectName() + u" overlaps "_s + other->objectName()));
        }
        // Empty at start.
        QVERIFY(window_->activity_label->text().isEmpty());
        // One below the minimum is the state of a QProgressBar that has been reset and shows no
        // progress. With a minimum of 0 that is -1, which is why the download test passes over
        // negative values.
        QCOMPARE(window_->activity_bar->value(), window_->activity_bar->minimum() - 1);
        QVERIFY(window_->open_folder_button->isHidden());
    }

    void download_shows_its_progress_then_the_saved_file() {
        // 20 pieces, 50 ms apart: the line has time to show several figures.
        const QByteArray body = after_id3_tag(QByteArray("audio ").repeated(20 * 4000 / 6));
        server_.serve("/media/slow", {.body = body,
                                      .behaviour = Behaviour::paced,
                                      .pace_bytes = 4000,
                                      .pace_interval = std::chrono::milliseconds(50)});
        server_.serve("/play?s=slow", {.content_type = "text/html; charset=utf-8",
                                       .body = song_page_html(server_.url("/media/slow"), {},
                                                              u"晴天"_s, u"小鱼"_s)});
        // Each figure the bar shows, with the text beside it; an empty bar is no figure.
        QList<int> values;
        QStringList texts;
        // Connected before the download starts, so that the first figure is not missed. The text
        // is read while the bar changes, which works because the label gets its line before the
        // bar gets its value.
        connect(window_->activity_bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (value < 0)
                return;
            values.append(value);
            texts.append(window_->activity_label->toolTip());
        });

        paste_and_download(server_.url("/play?s=slow"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);

        QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size())));
        QVERIFY2(std::is_sorted(values.cbegin(), values.cend()), "progress went back");
        // A first figure above 0 and a second below 100 show real steps on the way, not a jump
        // from nothing to the end.
        QVERIFY(values[0] > 0 && values[1] < 100);
        QCOMPARE(values.last(), 100);
        // The tooltip is compared rather than the label's text, as the latter may be shortened to
        // fit.
        QVERIFY2(texts[0].startsWith(u"晴天-小鱼.m4a  "_s) && texts[0].contains(u" / 0.1 MB  "_s),
                 qPrintable(texts[0]));
        QCOMPARE(window_->activity_label->text(), u"已保存：晴天-小鱼.m4a"_s);
        // The failure red is set through a style sheet, so an empty one means that the line is not
        // shown as a failure.
        QVERIFY(window_->activity_label->styleSheet().isEmpty());

        // The link opens the folder that the file went into.
        QVERIFY(window_->open_folder_button->isVisible());
        BrowserStandIn file_manager;
        // Takes over the file scheme, so that no real file manager opens. The handler is a local
        // object; the guard declared after it runs first and unregisters it before it is gone.
        QDesktopServices::setUrlHandler(u"file"_s, &file_manager, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"file"_s); });
        QTest::mouseClick(window_->open_folder_button, Qt::LeftButton);
        QCOMPARE(file_manager.opened, QList<QUrl>{QUrl::fromLocalFile(ui_->folder.path())});
    }

    void menu_entry_opens_the_forum() {
        const QList<QAction*> entries = window_->menubar->actions();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0]->text(), u"Quillfen"_s);
        // The entry stands directly in the menu bar, with no menu under it, so triggering it acts
        // at once.
        QVERIFY(!entries[0]->menu());

        BrowserStandIn browser;
        QDesktopServices::setUrlHandler(u"https"_s, &browser, "open");
        entries[0]->trigger();
        // Unregistered before the comparison, which returns early when it fails and would leave
        // the local object as handler.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(test_forum)});
        // A forum that did open is not mentioned on the activity line.
        QVERIFY(window_->activity_label->text().isEmpty());
    }

    void forum_entry_without_a_browser_copies_the_address() {
        // A scheme that nothing on this machine opens stands for a desktop without a browser.
        window_->settings.forum_address = u"no-such-scheme-tervalo://forum/"_s;
        // Emptied first, so that the address found afterwards can only come from this entry.
        QGuiApplication::clipboard()->clear();
        window_->menubar->actions()[0]->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"no-such-scheme-tervalo://forum/"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->text(),
                                  u"无法打开浏览器，论坛地址已复制到剪贴板"_s, patient_ms);
    }

    void tab_walks_the_window_as_it_reads_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QStringList>("focused"); // from input_url on, back to it at the end
        // The button that opens the folder is missing here because it is hidden until a line has a
        // folder to open; open_folder_is_a_button_one_tab_away covers it.
        const QStringList forward{
            u"add_button"_s, u"start_button"_s,      u"input_user_url"_s, u"start_user_button"_s,
            u"tree"_s,       u"del_select_button"_s, u"del_all_button"_s, u"download_all_button"_s,
            u"input_url"_s};
        // Turns the forward walk round: its last stop, input_url, is where the walk starts, so the
        // + 1 drops it from the front, and it is added again as the end.
        QStringList backward(forward.crbegin() + 1, forward.crend());
        backward.append(u"input_url"_s);
        QTest::newRow("Tab") << Qt::Key_Tab << forward;
        QTest::newRow("Shift+Tab") << Qt::Key_Backtab << backward;
    }
    void tab_walks_the_window_as_it_reads() {
        QFETCH(Qt::Key, key);
        QFETCH(QStringList, focused);

        window_->tk1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        window_->input_url->setFocus();
        QCOMPARE(QApplication::focusWidget(), window_->input_url);
        // The boxes hand Tab on rather than taking it as text.
        window_->input_user_url->setPlainText(u"typed"_s);

        QStringList walked;
        for (qsizetype step = 0; step < focused.size(); ++step) {
            // Each key goes to the widget that has the focus now, so one wrong stop shifts the
            // rest. The whole walk is collected before it is compared, and the message then shows
            // where it strayed.
            QTest::keyClick(QApplication::focusWidget(), key);
            walked.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(walked, focused);
        // Stays empty only if the box passed both the key that left it and the one that came back
        // without inserting a tab.
        QVERIFY(window_->input_url->toPlainText().isEmpty());
        QCOMPARE(window_->input_user_url->toPlainText(), u"typed"_s);
    }

    void text_boxes_are_named_after_their_labels_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("name");
        QTest::newRow("single-link box") << u"input_url"_s << u"输入K歌分享链接"_s;
        QTest::newRow("home-page box") << u"input_user_url"_s << u"输入歌手主页分享链接"_s;
    }
    void text_boxes_are_named_after_their_labels() {
        QFETCH(QString, box);
        QFETCH(QString, name);
        auto* widget = window_->tk1->findChild<QPlainTextEdit*>(box);
        QVERIFY(widget);
        // Asks as a screen reader would, which includes a name derived from a label and not only
        // one set on the box itself.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }

    void qt_dialogs_speak_chinese_data() {
        QTest::addColumn<bool>("chooser"); // false: the message box of an empty link box
        QTest::addColumn<QString>("button");
        QTest::newRow("message box OK") << false << u"确定"_s;
        QTest::newRow("folder chooser cancel") << true << u"取消"_s;
    }
    void qt_dialogs_speak_chinese() {
        QFETCH(bool, chooser);
        QFETCH(QString, button);
        // The chooser is reached only with a link in the box, and the empty folder then cancels
        // it, so the page named here is never asked for. Without a chooser the box stays empty and
        // the click brings up the message instead.
        if (chooser) {
            dialogs_->folder.clear();
            window_->input_url->setPlainText(server_.url("/play?s=never"));
        }
        QTest::mouseClick(window_->start_button, Qt::LeftButton);

        if (chooser) {
            // Needs no wait: the chooser has opened and closed again by the time the click
            // returns. The message box is waited for.
            QCOMPARE(dialogs_->opened_choosers.size(), 1);
            QCOMPARE(dialogs_->opened_choosers[0].title, u"选择保存文件夹"_s);
            QCOMPARE(dialogs_->opened_choosers[0].cancel_text, button);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);
            QCOMPARE(dialogs_->boxes[0].title, u"错误操作"_s);
            QCOMPARE(dialogs_->boxes[0].ok_text, button);
        }
    }

    void chooser_opens_in_the_folder_chosen_last_data() {
        QTest::addColumn<bool>("music_folder");    // whether the home folder has one
        QTest::addColumn<QString>("first_answer"); // "": cancelled, "chosen": a folder
        QTest::addColumn<bool>("chosen_gone");     // the chosen folder is a file by the second
        QTest::addColumn<QString>("second_start"); // "music", "home" or "chosen"
        QTest::newRow("music folder") << true << QString() << false << u"music"_s;
        QTest::newRow("no music folder") << false << QString() << false << u"home"_s;
        QTest::newRow("folder chosen before") << true << u"chosen"_s << false << u"chosen"_s;
        QTest::newRow("chosen before, no music folder")
            << false << u"chosen"_s << false << u"chosen"_s;
        // The remembered path still exists but is no folder any more, so the second chooser falls
        // back to where the first one started.
        QTest::newRow("chosen folder is a file now") << true << u"chosen"_s << true << u"music"_s;
        QTest::newRow("chosen folder is a file now, no music folder")
            << false << u"chosen"_s << true << u"home"_s;
    }
    void chooser_opens_in_the_folder_chosen_last() {
#ifndef Q_OS_LINUX
        QSKIP("the home and music folders are set through HOME on Linux only");
#endif
        QFETCH(bool, music_folder);
        QFETCH(QString, first_answer);
        QFETCH(bool, chosen_gone);
        QFETCH(QString, second_start);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (music_folder)
            QVERIFY(QDir(home.path()).mkdir(u"Music"_s));
        // Kept as they are before the change, for the guard below.
        const QByteArray saved_home = qgetenv("HOME");
        const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // Qt looks for the user's folder settings in XDG_CONFIG_HOME and otherwise under HOME.
        // Unset, it follows the temporary home and not the folder that initTestCase made.
        qunsetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", saved_home);
            // A null array means that the variable was not set at all. Putting it back with
            // qputenv would leave it set but empty, which is not the same.
            if (saved_config.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", saved_config);
        });
        // Lies outside the temporary home, so that the three possible start folders are all
        // different.
        const QString chosen = ui_->folder.filePath(u"chosen"_s);
        QVERIFY(QDir().mkdir(chosen));
        // Translates the words of the data table into paths. A word that is not in it, such as the
        // empty first answer, gives an empty string, and that cancels the chooser.
        const QMap<QString, QString> folders{{u"music"_s, home.filePath(u"Music"_s)},
                                             {u"home"_s, home.path()},
                                             {u"chosen"_s, chosen}};

        // The page reads as no song, so each download ends right after its chooser.
        server_.serve("/play?s=empty", {.body = "<html></html>"});
        const QString link = server_.url("/play?s=empty");
        dialogs_->folder = folders.value(first_answer);
        paste_and_download(link);
        // The first download has to be over before the folder is removed and the button is clicked
        // again.
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(*window_), std::size_t(0), patient_ms);
        if (chosen_gone) {
            // A file takes the folder's place under the same name, so a check for mere existence
            // would still accept the path.
            QVERIFY(QDir(chosen).removeRecursively());
            QVERIFY(write_file(chosen, "a file where the folder was"));
        }
        // Only the start folder of the second chooser is of interest, so it is cancelled.
        dialogs_->folder.clear();
        QTest::mouseClick(window_->start_button, Qt::LeftButton);

        QCOMPARE(dialogs_->opened_choosers.size(), 2);
        // The first chooser has no earlier choice to go by and starts in the music folder, or in
        // the home folder when there is none.
        QCOMPARE(dialogs_->opened_choosers[0].start_folder,
                 folders.value(music_folder ? u"music"_s : u"home"_s));
        // A cancelled chooser leaves nothing to remember, so in those rows the second one starts
        // where the first did.
        QCOMPARE(dialogs_->opened_choosers[1].start_folder, folders.value(second_start));
        QCOMPARE(dialogs_->opened_choosers[1].title, u"选择保存文件夹"_s);
    }

    void single_link_download_saves_the_recording_data() {
        QTest::addColumn<bool>("https");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("file_name");
        QTest::newRow("audio only")
            << false << true << u"晴天"_s << u"小鱼"_s << u"晴天-小鱼.m4a"_s;
        QTest::newRow("video only")
            << false << false << u"晴天"_s << u"小鱼"_s << u"晴天-小鱼.mp4"_s;
        QTest::newRow("over https") << true << true << u"Song"_s << u"Nick"_s << u"Song-Nick.m4a"_s;
        // Both kinds of slash would split the name into folders; each becomes an underscore, so
        // "AC/DC" and "a\b" give "AC_DC-a_b.m4a".
        QTest::newRow("slash in the name")
            << false << true << u"AC/DC"_s << u"a\\b"_s << u"AC_DC-a_b.m4a"_s;
    }
    void single_link_download_saves_the_recording() {
        QFETCH(bool, https);
        QFETCH(bool, audio);
        QFETCH(QString, song);
        QFETCH(QString, nick);
        QFETCH(QString, file_name);

        if (https)
            SKIP_WITHOUT_TLS_SERVER();
        TestServer& server = https ? https_server_ : server_;
        // Since 7 and 256 have no common factor, i * 7 % 256 runs through all byte values, zeros
        // and line breaks included. A file written as text or cut at a zero byte would differ.
        QByteArray body(300'000, '\0');
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 7 % 256);
        body = after_id3_tag(body);
        server.serve("/media/1", {.body = body});
        const QString media = server.url("/media/1");
        // Exactly one of the two addresses is filled. Which one it is decides between .m4a and
        // .mp4 in the expected name.
        server.serve("/play?s=1", {.content_type = "text/html; charset=utf-8",
                                   .body = song_page_html(audio ? media : QString(),
                                                          audio ? QString() : media, song, nick)});
        // An earlier file of this recording, as its mark tells, is replaced.
        QFile earlier(ui_->folder.filePath(file_name));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        // The mark names the same media and page addresses as those served, which is what makes
        // the file count as an earlier copy of this recording and not as somebody else's file.
        write_origin_mark(earlier.fileName(),
                          {.media_url = media, .page_url = server.url("/play?s=1")});
        // Where the folder keeps no marks (Wine), nothing could tell it.
        if (!read_origin_mark(earlier.fileName()))
            QVERIFY(earlier.remove());

        paste_and_download(server.url("/play?s=1"));

        QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);
        QCOMPARE(dialogs_->choosers, 1);
        QCOMPARE(dialogs_->boxes[0].title, u"解析成功"_s);
        QCOMPARE(dialogs_->boxes[0].text, u"文件下载完成,感谢使用"_s);
        QCOMPARE(dialogs_->boxes[0].icon, QMessageBox::Information);
        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        // A single entry means that the earlier file was replaced and that no second name and no
        // temporary file stayed behind.
        QCOMPARE(ui_->folder_entries(), QStringList{file_name});
        QCOMPARE(file_bytes(ui_->folder.filePath(file_name)), body);
        QCOMPARE(window_->input_url->toPlainText(), server.url("/play?s=1"));
    }

    void share_message_saves_the_recording_of_its_link_data() {
        QTest::addColumn<QByteArray>("id"); // the share id, one per row
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("message"); // %1 stands for the song page's link
        QTest::newRow("words around the link")
            << QByteArray("m1") << false << u"我在全民K歌唱了《晴天》，快来听听吧！%1 来自@小鱼"_s;
        // The link is followed at once by a full-width comma, which must not become part of the
        // address.
        QTest::newRow("full-width comma after, over https")
            << QByteArray("m2") << true << u"快来听听吧：%1，好听就点赞。"_s;
        QTest::newRow("on a line of its own")
            << QByteArray("m3") << false << u"《晴天》\n%1\n——小鱼"_s;
        // A closing full-width bracket touches the link, so the link has to end before it.
        QTest::newRow("in full-width brackets") << QByteArray("m4") << true << u"晴天（%1）"_s;
    }
    void share_message_saves_the_recording_of_its_link() {
        QFETCH(QByteArray, id);
        QFETCH(bool, https);
        QFETCH(QString, message);

        if (https)
            SKIP_WITHOUT_TLS_SERVER();
        TestServer& server = https ? https_server_ : server_;
        // The id goes into both paths, so a data row counts only the requests for its own page.
        const QByteArray media = "/media/" + id;
        const QByteArray page = "/play?s=" + id;
        server.serve(media, {.body = after_id3_tag("recording of the message")});
        server.serve(page, {.content_type = "text/html; charset=utf-8",
                            .body = song_page_html(server.url(media), {}, u"晴天"_s, u"小鱼"_s)});
        const QString pasted = message.arg(server.url(page));

        paste_and_download(pasted);

        QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);
        QCOMPARE(dialogs_->boxes[0].title, u"解析成功"_s);
        QCOMPARE(dialogs_->boxes[0].text, u"文件下载完成,感谢使用"_s);
        // One request is enough for the page: finding the link in the message does not fetch it a
        // second time.
        QCOMPARE(server.hits(page), 1);
        QCOMPARE(ui_->folder_entries(), QStringList{u"晴天-小鱼.m4a"_s});
        QCOMPARE(file_bytes(ui_->folder.filePath(u"晴天-小鱼.m4a"_s)),
                 after_id3_tag("recording of the message"));
        QCOMPARE(window_->input_url->toPlainText(), pasted); // the box keeps the whole message
    }

    void media_error_status_saves_nothing_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("not found") << 404;
        QTest::newRow("server error") << 500;
    }
    void media_error_status_saves_nothing() {
        QFETCH(int, status);
        server_.serve("/gone.m4a", {.status = status, .body = "<html>expired</html>"});
        // The share page itself is sound, so the failure comes only from the media address.
        server_.serve("/play?s=2",
                      {.body = song_page_html(server_.url("/gone.m4a"), {}, u"a"_s, u"b"_s)});

        paste_and_download(server_.url("/play?s=2"));

        // First the request, then the end of the workers: together they show that the media was
        // asked for and that its answer has been dealt with. Only then does an empty folder mean
        // anything.
        QTRY_COMPARE_WITH_TIMEOUT(server_.hits("/gone.m4a"), 1, patient_ms);
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(*window_), std::size_t(0), patient_ms);
        QVERIFY(dialogs_->boxes.isEmpty());
        // The text set when the media download began stays, as no success follows to replace it.
        QCOMPARE(window_->download_label->text(), u"状态：下载中"_s);
        QVERIFY(ui_->folder_entries().isEmpty());
    }

    void unreadable_share_page_leaves_the_status_alone() {
        server_.serve("/play?s=3", {.body = "<html>no data here</html>"});
        paste_and_download(server_.url("/play?s=3"));

        QTRY_COMPARE_WITH_TIMEOUT(server_.hits("/play?s=3"), 1, patient_ms);
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(*window_), std::size_t(0), patient_ms);
        QVERIFY(dialogs_->boxes.isEmpty());
        // The page fails before any media download begins, so the text has not moved on from
        // waiting. media_error_status_saves_nothing shows the other case.
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);
        QVERIFY(ui_->folder_entries().isEmpty());
    }

    void empty_link_box_asks_for_a_link_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing") << QString();
        QTest::newRow("spaces and a line break") << u"   \n "_s;
        // U+3000 is the wide space that Chinese input methods type; it counts as blank like the
        // ordinary one.
        QTest::newRow("full-width space and tab") << u"\u3000\t"_s;
    }
    void empty_link_box_asks_for_a_link() {
        QFETCH(QString, typed);
        window_->input_url->setPlainText(typed);
        QTest::mouseClick(window_->start_button, Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);
        QCOMPARE(dialogs_->boxes[0].title, u"错误操作"_s);
        QCOMPARE(dialogs_->boxes[0].text, u"请输入链接地址"_s);
        // The empty box is noticed before a folder is asked for and before a worker starts.
        QCOMPARE(dialogs_->choosers, 0);
        QCOMPARE(running_workers(*window_), std::size_t(0));
    }

    // None of these texts is blank, but none holds an http or https link, so they pass the check
    // for an empty box and fail at the search for a link. They are told on the activity line, not
    // in a message box.
    void text_without_a_link_fails_before_the_chooser_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("words") << u"hello 你好"_s;
        QTest::newRow("another scheme") << u"ftp://127.0.0.1/play?s=1"_s;
        QTest::newRow("no scheme") << u"kg.example/play?s=1"_s;
    }
    void text_without_a_link_fails_before_the_chooser() {
        QFETCH(QString, typed);
        window_->input_url->setPlainText(typed);
        QTest::mouseClick(window_->start_button, Qt::LeftButton);

        // Told as the download's task tells it.
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->toolTip(), u"下载失败：没有找到链接"_s,
                                  patient_ms);
        QVERIFY(window_->activity_shown.failed);
        // The user is not asked for a folder when there is nothing to fetch.
        QCOMPARE(dialogs_->choosers, 0);
        QVERIFY(dialogs_->boxes.isEmpty());
        QCOMPARE(running_workers(*window_), std::size_t(0));
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);
        QCOMPARE(window_->input_url->toPlainText(), typed);
    }

    void cancelled_chooser_starts_nothing() {
        dialogs_->folder.clear();
        // The page is really there, so zero requests below mean that none was sent, not that one
        // went wrong.
        server_.serve("/play?s=4", {.body = song_page_html(u"x"_s, {}, u"a"_s, u"b"_s)});
        paste_and_download(server_.url("/play?s=4"));

        QCOMPARE(dialogs_->choosers, 1);
        QCOMPARE(running_workers(*window_), std::size_t(0));
        // Gives a stray request time to arrive; asked at once, the count would be zero in any
        // case.
        QTest::qWait(100);
        QCOMPARE(server_.hits("/play?s=4"), 0);
        QVERIFY(dialogs_->boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);
    }

    void activity_line_keeps_reasons_and_figures_whole_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("kind");
        // The longest headings and tails that tasks put around a reason.
        const QList<std::pair<QString, QString>> words{
            {u"下载失败："_s, {}},
            {u"添加失败："_s, {}},
            {u"读取主页失败："_s, {}},
            {u"已添加 12 首，第 13 首读取失败："_s, {}},
            {u"第 12/12 首下载失败："_s, {}},
            {u"第 1/12 首下载失败："_s, u"。后面的 11 首没有下载"_s},
        };
        // Goes through the kinds by number, from 0 to FailureKind::unexpected. A new kind has to
        // stand before that one to be covered here.
        for (int kind = 0; kind <= int(FailureKind::unexpected); ++kind) {
            // What the user stopped is no failure, and is told without these words.
            if (FailureKind(kind) == FailureKind::stopped)
                continue;
            // Each kind of failure meets each pair of words, since the longest line may come from
            // a long reason or from long words around it.
            for (const auto& [heading, tail] : words)
                QTest::addRow("%s%s %d", qPrintable(heading), qPrintable(tail), kind)
                    << heading << tail << kind;
        }
    }
    void activity_line_keeps_reasons_and_figures_whole() {
        QFETCH(QString, heading);
        QFETCH(QString, tail);
        QFETCH(int, kind);
        // The report is driven directly, so every kind can be shown without bringing about the
        // failure itself.
        TaskReport report(window_->services, heading);
        report.set_failure_words(heading, tail);
        // As the window's tasks say where a link of the other kind belongs.
        report.add_hint(FailureKind::song_page_link, u"，请粘贴到上面的框里"_s);
        report.add_hint(FailureKind::home_page_link, u"，请粘贴到下面的框里"_s);
        // The status matters to the sentences that quote one; the other kinds receive it too.
        const Failure failure(FailureKind(kind), u"technical"_s, 404);
        report.failed(failure);

        const QString whole = window_->activity_label->toolTip();
        QVERIFY(whole.contains(failure_sentence(failure)));
        QVERIFY(whole.startsWith(heading) && whole.endsWith(tail));
        // The tooltip has the whole line, so equality means that the label has shortened nothing.
        // Whether it also has room for it is checked next.
        QCOMPARE(window_->activity_label->text(), whole);
        QVERIFY2(fits(window_->activity_label, whole), qPrintable(whole));
        const QRect band(QPoint(activity_left, activity_top),
                         QPoint(activity_right - 1, activity_bottom - 1));
        // A label that takes more height for wrapped text still has to stay within the band.
        QVERIFY(band.contains(window_->activity_label->geometry()));
    }

    void progress_with_a_long_name_keeps_its_figures() {
        // 28 + 28 + 4 = 60 characters, most of them wide ones, far too many to stand beside the
        // figures.
        const QString name = QString(28, u'晴') + QString(28, u'天') + u".m4a"_s;
        QCOMPARE(name.size(), 60);
        TaskReport report(window_->services, u"下载失败："_s);
        const Progress progress = report.transfer_progress(u"第 12/12 首  "_s, name);
        // The first call gives the speed its starting point; the second, after the wait, gives it
        // an amount over a time.
        progress(100'000, 45'600'000, 0);
        QTest::qWait(600); // the speed shows from half a second on
        progress(12'300'000, 45'600'000, 0);

        const QString shown = window_->activity_label->text();
        QVERIFY2(shown.startsWith(u"第 12/12 首  晴"_s), qPrintable(shown));
        QVERIFY2(shown.contains(u"…"_s), qPrintable(shown));
        // The name loses its middle and keeps its ending. 12.3 of 45.6 MB is 26.97 %, shown as 26
        // because the rest is cut off and not rounded.
        QVERIFY2(shown.contains(u".m4a  12.3 / 45.6 MB  26%  "_s), qPrintable(shown));
        QVERIFY2(shown.endsWith(u" MB/s"_s), qPrintable(shown));
        QVERIFY(fits(window_->activity_label, shown));
        // The bar shows beside a line that fits. Without any face (Qt's offscreen platform finds
        // none on Windows) widths are rough guesses, and the figures may wrap in its place.
        QCOMPARE(window_->activity_bar->isVisible(), !window_->activity_label->wordWrap());
        if (!QFontInfo(window_->activity_label->font()).family().isEmpty())
            QVERIFY(window_->activity_bar->isVisible());
        QCOMPARE(window_->activity_bar->value(), 26);
        // The tooltip has the whole name.
        QVERIFY(window_->activity_label->toolTip().startsWith(u"第 12/12 首  "_s + name + u"  "_s));
    }

    void speed_waits_then_says_when_data_stops() {
        // Sends part of the body and then falls silent with the connection open, so the line has
        // figures to show before the data stops.
        server_.serve("/media/halts", {.body = after_id3_tag(QByteArray(400'000, 'a')),
                                       .behaviour = Behaviour::stall_midway});
        server_.serve("/play?s=halts",
                      {.body = song_page_html(server_.url("/media/halts"), {}, u"a"_s, u"b"_s)});
        // Counts the changes of the bar; the first one tells that a figure has been shown.
        int figures = 0;
        connect(window_->activity_bar, &QProgressBar::valueChanged, this, [&] { ++figures; });
        paste_and_download(server_.url("/play?s=halts"));
        QTRY_VERIFY_WITH_TIMEOUT(figures > 0, patient_ms);
        // Half the body came at once: not yet a stall. Mostly too soon for a speed too, but a
        // busy machine may take half a second for the first bytes, and then one shows.
        const QString first = window_->activity_label->text();
        QVERIFY2(first.startsWith(u"a-b.m4a  "_s) && first.contains(u" / 0.4 MB  "_s) &&
                     !first.contains(u"等待数据"_s),
                 qPrintable(first));
        // The words come after the figures and leave them standing, so the user still sees how far
        // the download got.
        QTRY_VERIFY_WITH_TIMEOUT(window_->activity_label->text().endsWith(u"%  等待数据…"_s),
                                 patient_ms);
        // The words take the place of the speed, where one showed.
        static const QRegularExpression speed(u"  [0-9.]+ MB/s$"_s);
        // Takes the speed off the end of the first text, if there was one, and adds the words. All
        // that stands before it, name, sizes and percentage, must be the same.
        QCOMPARE(window_->activity_label->text(), QString(first).remove(speed) + u"  等待数据…"_s);
    }

    void progress_reaches_a_screen_reader_now_and_then() {
        // 20 pieces, 50 ms apart: about ten figures a second for a second.
        server_.serve("/media/paced", {.body = after_id3_tag(QByteArray(20 * 4000, 'a')),
                                       .behaviour = Behaviour::paced,
                                       .pace_bytes = 4000,
                                       .pace_interval = std::chrono::milliseconds(50)});
        // The song name and nick give the file name that the label tells when the download has
        // ended.
        server_.serve("/play?s=paced", {.body = song_page_html(server_.url("/media/paced"), {},
                                                               u"晴天"_s, u"小鱼"_s)});
        // Qt tells a screen reader of each new accessible name, and of each new text of a
        // label without one.
        QStringList names;
        int figures = 0;
        // The name is read at each change of the bar, and a name equal to the last one is not
        // added again, so the list holds what a screen reader would be told anew.
        connect(window_->activity_bar, &QProgressBar::valueChanged, this, [&] {
            ++figures;
            const QString name = window_->activity_label->accessibleName();
            QVERIFY(!name.isEmpty());
            if (names.isEmpty() || names.last() != name)
                names.append(name);
        });

        paste_and_download(server_.url("/play?s=paced"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);

        qInfo("%d figures shown, %d names told", figures, int(names.size()));
        // Without several figures a small number of names would prove nothing.
        QVERIFY(figures >= 5);
        // The visible line may change with every figure, but the name must not, or the reader
        // would talk without a pause.
        QVERIFY2(names.size() <= 2, qPrintable(names.join(u" | "_s)));
        QAccessibleInterface* label =
            QAccessible::queryAccessibleInterface(window_->activity_label);
        // The end is told in any case, also when it follows closely on the last name.
        QCOMPARE(label->text(QAccessible::Name), u"已保存：晴天-小鱼.m4a"_s);
    }

    void figures_in_quick_succession_show_the_latest_then_the_end() {
        const auto figures = [](int percent) {
            // For 50 percent this gives "  5.0 / 10.0 MB  50%": percent / 10 are the megabytes out
            // of ten, and the ".0" after them is plain text.
            return ActivityLine{.text = u"  %1.0 / 10.0 MB  %2%"_s.arg(percent / 10).arg(percent),
                                .percent = percent,
                                .name = u"晴天-小鱼.m4a"_s,
                                .progress = true};
        };
        QList<int> values;
        connect(window_->activity_bar, &QProgressBar::valueChanged, this,
                [&](int value) { values.append(value); });
        // More figures than the line shows: the latest of them stays.
        for (const int percent : {10, 20, 30, 40, 50})
            window_->services.show_activity(figures(percent));
        // The figures arrive faster than the line shows them. Those between may be passed over,
        // but the last one has to come up although no further call follows it.
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_bar->value(), 50, patient_ms);
        // The name may be shortened to fit, where the face is wider; the figures never are.
        QVERIFY2(window_->activity_label->text().endsWith(u"  5.0 / 10.0 MB  50%"_s),
                 qPrintable(window_->activity_label->text()));

        // The end comes at once, after the figures just before it, and nothing older follows.
        for (const int percent : {60, 70})
            window_->services.show_activity(figures(percent));
        // Has no progress flag, so it does not wait for the interval that spaces out the figures.
        window_->services.show_activity({.text = {},
                                         .percent = 100,
                                         .folder = ui_->folder.path(),
                                         .lead = u"已保存："_s,
                                         .name = u"晴天-小鱼.m4a"_s});
        QCOMPARE(window_->activity_label->text(), u"已保存：晴天-小鱼.m4a"_s);
        // The waiting figure of 70 goes out just before the end, so that the bar does not jump
        // from an older one. Whether 60 was shown is left open.
        QCOMPARE(values.mid(values.size() - 2), (QList<int>{70, 100}));
        // Long enough for a figure still waiting to be shown, which would then overwrite the end.
        QTest::qWait(3 * figures_interval_ms);
        QCOMPARE(window_->activity_label->text(), u"已保存：晴天-小鱼.m4a"_s);
        QCOMPARE(window_->activity_bar->value(), 100);
    }

    void screen_readers_name_every_part() {
        const QList<std::pair<QWidget*, QString>> named{
            {window_->tree, u"下载列表"_s},
            {window_->activity_bar, u"下载进度"_s},
            {window_->open_folder_button, u"打开文件夹"_s},
        };
        // None of these widgets has a label of its own in the layout to take the name from, so
        // each is asked for it in turn.
        for (const auto& [widget, name] : named) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), name);
        }
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(window_->open_folder_button);
        // Role and press action matter as much as the name: without them a reader could neither
        // call the part a button nor press it.
        QCOMPARE(button->role(), QAccessible::Button);
        QVERIFY(button->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));

        // The label's name is its whole text, also where the text shows it shortened.
        const QString name = QString(60, u'长') + u".m4a"_s;
        window_->services.show_activity({.text = {},
                                         .percent = 100,
                                         .folder = ui_->folder.path(),
                                         .lead = u"已保存："_s,
                                         .name = name});
        QVERIFY(window_->activity_label->text().contains(u"…"_s));
        QAccessibleInterface* label =
            QAccessible::queryAccessibleInterface(window_->activity_label);
        QCOMPARE(label->text(QAccessible::Name), u"已保存："_s + name);
    }

    void failure_red_reads_on_the_window() {
        window_->services.show_activity({.text = u"下载失败：已停止"_s, .failed = true});
        // Applies the style sheet to the palette now. Otherwise the colour read next could still
        // be the old one, since Qt polishes a widget only when it needs to.
        window_->activity_label->ensurePolished();
        const QColor red = window_->activity_label->palette().color(QPalette::WindowText);
        QCOMPARE(red, QColor(failure_red));
        const QColor grey = window_->tk1->centralWidget()->palette().color(QPalette::Window);
        const double ratio = contrast(red, grey);
        qInfo("failure red %s on %s: %.2f:1", qPrintable(red.name()), qPrintable(grey.name()),
              ratio);
        // 4.5 is the least ratio that WCAG asks for text of ordinary size at level AA.
        QVERIFY(ratio >= 4.5);
        // The labels of the window's own layout keep their red.
        for (const QLabel* label : {window_->tip5_label, window_->tip4_label})
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(u"#FF0000"_s));
        // An ordinary line after a failure has to take the red away again, not merely leave it
        // unset.
        window_->services.show_activity({.text = u"已添加 1 首"_s});
        QVERIFY(window_->activity_label->styleSheet().isEmpty());
    }

    void focused_buttons_show_a_plain_frame() {
        window_->tk1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        for (QPushButton* button : {window_->start_button, window_->download_all_button}) {
            // The focus goes elsewhere first, so that the picture taken next really shows the
            // button without it.
            window_->input_url->setFocus();
            const QImage plain = button->grab().toImage();
            button->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), patient_ms);
            const QImage focused = button->grab().toImage();
            const int middle = plain.height() / 2;
            // Taken at the middle of the top edge, one pixel in, where neither the text nor the
            // rounded corners reach.
            const QColor blue = plain.pixelColor(plain.width() / 2, 1);
            // Two pixels of a frame that stands out from the blue inside it and the grey around.
            for (const int x : {0, 1}) {
                const QColor frame = focused.pixelColor(x, middle);
                // 3 is the ratio that WCAG asks for parts that are not text. The frame is measured
                // on both sides, because it has to stand out from the button as well as from the
                // window.
                QVERIFY2(contrast(frame, blue) >= 3.0, qPrintable(frame.name()));
                QVERIFY2(contrast(frame, window_->tk1->palette().color(QPalette::Window)) >= 3.0,
                         qPrintable(frame.name()));
            }
            // Without the focus the edge has the button's own blue, so the frame seen above comes
            // from the focus and is not there all the time.
            QCOMPARE(plain.pixelColor(0, middle), blue);
        }
    }

    void enter_presses_the_button_data() {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("box"); // the message box's text; empty: none, a line break
        const QString ask_link = u"请输入链接地址"_s;
        QTest::newRow("link box") << u"input_url"_s << QString() << Qt::KeyboardModifiers()
                                  << ask_link;
        QTest::newRow("link box, spaces and a line break")
            << u"input_url"_s << u"   \n "_s << Qt::KeyboardModifiers() << ask_link;
        // The keypad's key is sent as Return with the keypad modifier, so a check for "no
        // modifiers" would miss it.
        QTest::newRow("link box, keypad Enter")
            << u"input_url"_s << QString() << Qt::KeyboardModifiers(Qt::KeypadModifier) << ask_link;
        // Shift+Enter is left for typing a line break, so no message is expected.
        QTest::newRow("link box, Shift+Enter")
            << u"input_url"_s << QString() << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString();
        QTest::newRow("home-page box")
            << u"input_user_url"_s << QString() << Qt::KeyboardModifiers() << u"请输入链接"_s;
        QTest::newRow("home-page box, Shift+Enter")
            << u"input_user_url"_s << QString() << Qt::KeyboardModifiers(Qt::ShiftModifier)
            << QString();
        QTest::newRow("focused 解析下载 button")
            << u"start_button"_s << QString() << Qt::KeyboardModifiers() << ask_link;
        QTest::newRow("focused 全部下载 button") << u"download_all_button"_s << QString()
                                                 << Qt::KeyboardModifiers() << u"下载列表为空"_s;
    }
    void enter_presses_the_button() {
        QFETCH(QString, widget);
        QFETCH(QString, typed);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, box);
        window_->tk1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        auto* target = window_->tk1->findChild<QWidget*>(widget);
        QVERIFY(target);
        // Goes into the single-link box in every row; for the rows about other widgets the text is
        // empty.
        window_->input_url->setPlainText(typed);
        target->setFocus();

        QTest::keyClick(target, Qt::Key_Return, modifiers);

        if (box.isEmpty()) {
            // There is nothing to wait for when no box should come, so a fixed time has to do.
            QTest::qWait(100);
            QVERIFY(dialogs_->boxes.isEmpty());
            // The rows without a message name a text box, so the cast finds one, and they type
            // nothing beforehand: the line break is its whole content.
            QCOMPARE(qobject_cast<QPlainTextEdit*>(target)->toPlainText(), u"\n"_s);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(dialogs_->boxes.size(), 1, patient_ms);
            QCOMPARE(dialogs_->boxes[0].text, box);
        }
        // With no link and an empty list, each of these presses ends before a folder is asked for.
        QCOMPARE(dialogs_->choosers, 0);
    }

    void open_folder_is_a_button_one_tab_away() {
        window_->tk1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        // Shows the end of a download without running one. The folder it names is what brings the
        // button up.
        window_->services.show_activity({.text = {},
                                         .percent = 100,
                                         .folder = ui_->folder.path(),
                                         .lead = u"已保存："_s,
                                         .name = u"a.m4a"_s});
        window_->start_button->setFocus();
        QTest::keyClick(window_->start_button, Qt::Key_Tab);
        // While the button is hidden, Tab goes from here to the home-page box; once it shows, it
        // comes in between.
        QCOMPARE(QApplication::focusWidget(), window_->open_folder_button);

        BrowserStandIn file_manager;
        QDesktopServices::setUrlHandler(u"file"_s, &file_manager, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"file"_s); });
        QTest::keyClick(window_->open_folder_button, Qt::Key_Return);
        QTest::keyClick(window_->open_folder_button, Qt::Key_Space);
        // One opening for each key: Return and Space both press the button.
        QCOMPARE(file_manager.opened, QList<QUrl>(2, QUrl::fromLocalFile(ui_->folder.path())));
    }

    void open_folder_without_a_file_manager_copies_the_path() {
        // The offscreen platform opens no folders: it stands for a desktop without a file
        // manager.
        window_->services.show_activity({.text = {},
                                         .percent = 100,
                                         .folder = ui_->folder.path(),
                                         .lead = u"已保存："_s,
                                         .name = u"a.m4a"_s});
        // Emptied first, so that the path found below has to come from the click.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(window_->open_folder_button, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QDir::toNativeSeparators(ui_->folder.path()));
        QCOMPARE(window_->activity_label->text(),
                 u"无法打开文件管理器，文件夹路径已复制到剪贴板"_s);
        // The message takes the place of the saved line, and the button goes with that line.
        QVERIFY(window_->open_folder_button->isHidden());
    }

    void link_in_the_wrong_box_says_where_it_belongs_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("song_link"); // else a home page's link
        QTest::addColumn<QString>("told");
        const QString song_below = u"这是一首歌的链接，不是歌手主页，请粘贴到上面的框里"_s;
        // The same sentence ends both rows for the upper box; only the words in front tell which
        // button was pressed.
        const QString home_above = u"这是歌手主页的链接，不是一首歌的，请粘贴到下面的框里"_s;
        QTest::newRow("song link, 解析歌曲") << u"input_user_url"_s << u"start_user_button"_s
                                             << true << u"读取主页失败："_s + song_below;
        QTest::newRow("home page link, 添加到列表")
            << u"input_url"_s << u"add_button"_s << false << u"添加失败："_s + home_above;
        QTest::newRow("home page link, 解析下载")
            << u"input_url"_s << u"start_button"_s << false << u"下载失败："_s + home_above;
    }
    void link_in_the_wrong_box_says_where_it_belongs() {
        QFETCH(QString, box);
        QFETCH(QString, button);
        QFETCH(bool, song_link);
        QFETCH(QString, told);
        // The page names a media address that is not served. It must never be asked for, as the
        // link is turned down for being of the wrong kind.
        server_.serve("/play?s=song",
                      {.body = song_page_html(server_.url("/media/never"), {}, u"a"_s, u"b"_s)});
        server_.serve("/home/singer", {.body = home_page_html({u"song"_s})});
        WindowUnderTest::paste(window_->tk1->findChild<QPlainTextEdit*>(box),
                               server_.url(song_link ? "/play?s=song" : "/home/singer"));
        QTest::mouseClick(window_->tk1->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->toolTip(), told, patient_ms);
        // The hint makes these lines long, so their fit is checked here with the window's real
        // words.
        QVERIFY2(fits(window_->activity_label, told), qPrintable(told));
        QCOMPARE(window_->list->rowCount(), 0);
        QCOMPARE(server_.hits("/media/never"), 0);
    }

    void nothing_is_kept_between_runs() {
        // A chooser answered, then one cancelled, as people use it.
        server_.serve("/play?s=empty", {.body = "<html></html>"});
        paste_and_download(server_.url("/play?s=empty"));
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(*window_), std::size_t(0), patient_ms);
        dialogs_->folder.clear();
        QTest::mouseClick(window_->start_button, Qt::LeftButton);
        QCOMPARE(dialogs_->choosers, 2);
        // Destroyed before the folder is looked at, so that settings written only when the window
        // goes would be found too.
        ui_.reset();
        QCOMPARE(folder_entries(config_home_.path()), QStringList());
        // cleanup stops the workers of *window_, so there has to be a window again when the test
        // ends.
        ui_ = std::make_unique<WindowUnderTest>(server_.base());
        window_ = ui_->window.get();
        dialogs_ = &ui_->dialogs;
    }

    void closing_mid_download_ends_promptly_and_leaves_no_file() {
        // Limits that the stalled transfer never reaches while the test waits: only the stop
        // that closing asks for ends it.
        ui_ = std::make_unique<WindowUnderTest>(
            server_.base(),
            TransferSettings{.stall_limit = std::chrono::minutes(10), .low_speed_bytes = 0});
        // Replacing ui_ destroyed the window that init made, so both pointers are taken again.
        window_ = ui_->window.get();
        dialogs_ = &ui_->dialogs;
        server_.serve("/slow.mp4", {.behaviour = Behaviour::stall});
        server_.serve("/play?s=5",
                      {.body = song_page_html({}, server_.url("/slow.mp4"), u"a"_s, u"b"_s)});
        paste_and_download(server_.url("/play?s=5"));
        // The window is closed only when the transfer is really hanging; before that, the worker
        // might end without having to be stopped.
        QTRY_COMPARE_WITH_TIMEOUT(server_.hits("/slow.mp4"), 1, patient_ms);
        QCOMPARE(window_->download_label->text(), u"状态：下载中"_s);

        // Closing asks the workers to stop. stop_workers then waits for them, and the ten-minute
        // limit set above cannot be what ends them within patient_ms.
        window_->tk1->close();
        QVERIFY(stop_workers(*window_, std::chrono::milliseconds(patient_ms)));
        QCOMPARE(running_workers(*window_), std::size_t(0));
        // What the ended worker queued for the UI thread runs now, or went with it: nothing
        // may touch the thread that stop_workers deleted.
        QTest::qWait(50);
        // Carries out the deletions still queued by deleteLater, so that a wrong one would show
        // here and not in a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(running_workers(*window_), std::size_t(0));
        // Neither a part of the video nor a temporary file may stay, and a stop the user asked for
        // brings up no message box.
        QVERIFY(ui_->folder_entries().isEmpty());
        QVERIFY(dialogs_->boxes.isEmpty());
    }
};

TERVALO_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
