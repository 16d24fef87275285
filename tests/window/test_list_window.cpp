/*
 * Drives the window's download list with mouse clicks, key presses and pastes, then reads back the
 * list model, the labels and the dialogs that were answered. Tests that need songs serve them on a
 * test server first, hand the link to the window and wait for the workers before comparing; tests
 * about rows alone put recordings straight into the model. Expected row numbers start at 1 and
 * count every row added since, deleted ones included, so they rely on a list that no earlier test
 * has filled. Message boxes and folder choosers are answered by ui_->dialogs, whose records show
 * what the user would have been asked.
 */
#include "app/services.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "shown_text.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// Collects the displayed text from the top row down, so that one comparison checks a whole column,
// its order and its length. An empty list gives an empty result.
QStringList column(const DownloadList& list, int column) {
    QStringList cells;
    for (int row = 0; row < list.rowCount(); ++row)
        cells.append(list.data(list.index(row, column), Qt::DisplayRole).toString());
    return cells;
}

// Both ends are included: numbered(1, 3) gives "1", "2", "3". When `from` is greater than `to` the
// result is empty.
QStringList numbered(int from, int to) {
    QStringList numbers;
    for (int n = from; n <= to; ++n)
        numbers.append(QString::number(n));
    return numbers;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the slot of the same name without it.
class TestListWindow : public WindowTest {
    Q_OBJECT

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree. The row has to be in view for it to land. With extended selection a plain click
    // replaces the selection, Ctrl toggles one row and Shift selects a range.
    void click_row(int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect cell = window_->tree->visualRect(window_->list->index(row, 0));
        QTest::mouseClick(window_->tree->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

private slots:
    // The column widths add up to 50 + 120 + 130 + 60 = 360, so columns that begin at x = 370 end
    // near 730, just left of the separate bar at 735. A change to one width has to keep that sum
    // in mind.
    void table_shows_four_centred_columns() {
        QTreeView* tree = window_->tree;
        QCOMPARE(tree->pos(), QPoint(370, 10));
        QVERIFY(!tree->rootIsDecorated());
        QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
        const QStringList headings{u"编号"_s, u"链接"_s, u"歌曲信息"_s, u"格式"_s};
        const int widths[] = {50, 120, 130, 60};
        // Checked before the loop, because the headings and widths are paired with the columns by
        // index.
        QCOMPARE(tree->header()->count(), 4);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(window_->list->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                     headings[c]);
            QCOMPARE(tree->header()->sectionSize(c), widths[c]);
        }
        QCOMPARE(tree->header()->defaultAlignment(), Qt::Alignment(Qt::AlignCenter));
        QCOMPARE(window_->vsb->geometry().topLeft(), QPoint(735, 25));
        QCOMPARE(window_->vsb->height(), 300);
    }

    void table_shows_fourteen_rows_and_scrolls_with_its_bar() {
        for (int i = 0; i < 30; ++i)
            window_->list->add({{}, u"https://m/"_s + QString::number(i), u"s-n"_s, u"音频"_s});
        QTreeView* tree = window_->tree;
        // The rows may not be laid out yet when they have just been added; the geometry checks
        // below need this to have succeeded.
        QTRY_COMPARE_WITH_TIMEOUT(tree->indexAt(QPoint(5, 5)).row(), 0, patient_ms);
        // The 14th row is the last one wholly in view; the 15th is not.
        QCOMPARE(tree->visualRect(window_->list->index(13, 0)).bottom() <
                     tree->viewport()->height(),
                 true);
        // Even the top pixel line of the 15th row has to lie below the viewport, so that no part
        // of it shows.
        QVERIFY(tree->visualRect(window_->list->index(14, 0)).top() >= tree->viewport()->height());

        QVERIFY(window_->vsb->maximum() > 0);
        // The bar beside the table is a second scroll bar and has to share the range of the tree's
        // own. One step is one row, which is why the value 10 below brings row 10 to the top.
        QCOMPARE(window_->vsb->maximum(), tree->verticalScrollBar()->maximum());
        window_->vsb->setValue(10); // dragging the bar scrolls the table
        QCOMPARE(tree->indexAt(QPoint(5, 5)).row(), 10);
        tree->scrollToBottom(); // scrolling the table moves the bar
        QCOMPARE(window_->vsb->value(), window_->vsb->maximum());
    }

    // The same link is added twice on purpose: a repeated link is no duplicate to be dropped but a
    // second row with its own number.
    void adding_from_a_link_numbers_the_row_and_clears_the_box() {
        const QString link = serve_song(u"a1"_s, u"晴天"_s);
        ui_->add_from_link(link);
        ui_->add_from_link(link);
        QCOMPARE(column(*window_->list, 0), (QStringList{u"1"_s, u"2"_s}));
        // The row holds the address of the media that the song page named, not the page's link
        // that was passed in.
        QCOMPARE(column(*window_->list, 1), QStringList(2, server_.url("/media/a1")));
        QCOMPARE(column(*window_->list, 2), QStringList(2, u"晴天-nick"_s));
        QCOMPARE(column(*window_->list, 3), QStringList(2, u"音频"_s));
        QVERIFY(window_->input_url->toPlainText().isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);
    }

    void share_messages_fill_the_list_data() {
        QTest::addColumn<bool>("home_page");  // false: the single-link box and "添加到列表"
        QTest::addColumn<QString>("message"); // %1 stands for the link
        // A full-width comma follows the link without a space, so the link has to be cut off
        // before it.
        QTest::newRow("song share message") << false << u"快来听我唱的《晴天》：%1，来自@nick"_s;
        QTest::newRow("home page share message") << true << u"来看看我的主页吧！\n%1 （全民K歌）"_s;
    }
    // Both rows of data lead to the same song, once directly and once through a home page that
    // lists only the id "msg", so one set of expected cells serves them both.
    void share_messages_fill_the_list() {
        QFETCH(bool, home_page);
        QFETCH(QString, message);

        const QString song = serve_song(u"msg"_s, u"晴天"_s);
        server_.serve("/home/msg", {.body = home_page_html({u"msg"_s})});
        // The box and the button clicked below belong together; both are picked by home_page.
        QPlainTextEdit* box = home_page ? window_->input_user_url : window_->input_url;
        WindowUnderTest::paste(box, message.arg(home_page ? server_.url("/home/msg") : song));
        click(home_page ? window_->start_user_button : window_->add_button);
        wait_for_workers();

        QCOMPARE(column(*window_->list, 2), QStringList{u"晴天-nick"_s});
        QCOMPARE(column(*window_->list, 1), QStringList{server_.url("/media/msg")});
        QVERIFY(ui_->dialogs.boxes.isEmpty());
    }

    // One window takes both inputs in turn, a path that is not served and then mere blanks, so the
    // first failure must leave the button working for the second. The text stays in the box for
    // the user to correct.
    void a_link_that_cannot_be_read_adds_nothing() {
        for (const QString& typed : {server_.url("/no-such-page"), u"  \n "_s}) {
            WindowUnderTest::paste(window_->input_url, typed);
            click(window_->add_button);
            wait_for_workers();
            QCOMPARE(window_->list->rowCount(), 0);
            QCOMPARE(window_->input_url->toPlainText(), typed);
            // The second paste has to start from an empty box, or the comparison with `typed`
            // would see both texts.
            window_->input_url->clear();
        }
        QVERIFY(ui_->dialogs.boxes.isEmpty());
    }

    void home_page_import_adds_every_recording_in_order_data() {
        QTest::addColumn<int>("songs");
        QTest::addColumn<int>("failing_entry"); // 0: none
        QTest::addColumn<int>("expected_rows");
        QTest::newRow("eight recordings") << 8 << 0 << 8;
        // The import stops at the first page that fails: of five entries the third fails, so
        // entries 1 and 2 are added, while 4 and 5 are not although their pages are served.
        QTest::newRow("third song page fails") << 5 << 3 << 2;
    }
    void home_page_import_adds_every_recording_in_order() {
        QFETCH(int, songs);
        QFETCH(int, failing_entry);
        QFETCH(int, expected_rows);

        // Rows already in the list keep their numbers; imported ones follow them.
        ui_->add_from_link(serve_song(u"first"_s, u"first"_s));
        QStringList ids;
        QStringList infos{u"first-nick"_s};
        for (int i = 1; i <= songs; ++i) {
            // The number of songs is part of the id, giving "8-3" in one data row and "5-3" in the
            // other, so the two never share a path.
            const QString id = u"%1-%2"_s.arg(songs).arg(i);
            ids.append(id);
            // The failing entry is still listed on the home page, but its song page is not served
            // and answers 404.
            if (i != failing_entry)
                serve_song(id, u"song "_s + id);
            if (i <= expected_rows)
                infos.append(u"song "_s + id + u"-nick"_s);
        }
        const QByteArray home = "/home/" + QByteArray::number(songs);
        server_.serve(home, {.body = home_page_html(ids)});

        // Text in the other box shows that an import clears the single-link box once it has added
        // a row, while the home-page box keeps its link.
        window_->input_url->setPlainText(u"typed meanwhile"_s);
        WindowUnderTest::paste(window_->input_user_url, server_.url(home));
        click(window_->start_user_button);
        wait_for_workers();

        QCOMPARE(column(*window_->list, 2), infos);
        // One more than the import adds, for the row put in beforehand: 8 imported rows give 1 to
        // 9, and 2 give 1 to 3.
        QCOMPARE(column(*window_->list, 0), numbered(1, expected_rows + 1));
        QCOMPARE(window_->input_url->toPlainText().isEmpty(), expected_rows > 0);
        QCOMPARE(window_->input_user_url->toPlainText(), server_.url(home));
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        // The count told is that of this import alone, without the earlier row.
        const QString told =
            failing_entry ? u"已添加 %1 首，第 %2 首读取失败：分享页面返回 404"_s.arg(expected_rows)
                                .arg(failing_entry)
                          : u"已添加 %1 首"_s.arg(songs);
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->toolTip(), told, patient_ms);
    }

    // A space and a tab count as empty. The title here is 操作错误, whereas an empty download list is
    // told under 错误操作; the two are not interchangeable.
    void empty_home_page_box_asks_for_a_link() {
        window_->input_user_url->setPlainText(u" \t"_s);
        click(window_->start_user_button);
        QTRY_COMPARE_WITH_TIMEOUT(ui_->dialogs.boxes.size(), 1, patient_ms);
        QCOMPARE(ui_->dialogs.boxes[0].title, u"操作错误"_s);
        QCOMPARE(ui_->dialogs.boxes[0].text, u"请输入链接"_s);
        QCOMPARE(window_->list->rowCount(), 0);
    }

    void deleting_selected_rows_and_clearing() {
        const QString link = serve_song(u"d"_s, u"d"_s);
        for (int i = 0; i < 4; ++i)
            ui_->add_from_link(link);

        click_row(0);
        click_row(2, Qt::ControlModifier);
        click(window_->del_select_button);
        // Rows 0 and 2 held the numbers 1 and 3. The others keep their numbers and are not counted
        // anew.
        QCOMPARE(column(*window_->list, 0), (QStringList{u"2"_s, u"4"_s}));

        // A deletion can leave another row selected; cleared, the next click has nothing to
        // delete.
        window_->tree->clearSelection();
        click(window_->del_select_button); // nothing selected
        QCOMPARE(window_->list->rowCount(), 2);

        click_row(0);
        click_row(1, Qt::ShiftModifier);
        click(window_->del_select_button);
        QCOMPARE(window_->list->rowCount(), 0);

        ui_->add_from_link(link);
        ui_->add_from_link(link);
        click(window_->del_all_button);
        QCOMPARE(window_->list->rowCount(), 0);
        ui_->add_from_link(link);
        // Six rows were added before this one, four and then two, so it is number 7: emptying the
        // list does not start the count again.
        QCOMPARE(column(*window_->list, 0), QStringList{u"7"_s});
        QVERIFY(ui_->dialogs.boxes.isEmpty());
    }

    void delete_key_removes_the_selected_rows_data() {
        QTest::addColumn<QList<int>>("clicked"); // rows clicked, the first plainly, then with Ctrl
        QTest::addColumn<bool>("in_box");        // Delete pressed in the single-link box instead
        QTest::addColumn<QStringList>("left");
        QTest::newRow("one row") << QList<int>{1} << false << QStringList{u"1"_s, u"3"_s};
        QTest::newRow("two rows") << QList<int>{0, 2} << false << QStringList{u"2"_s};
        QTest::newRow("nothing selected") << QList<int>{} << false << numbered(1, 3);
        // Row 0 stays selected while the key goes to the text box, so a handler that ignored the
        // focus would delete it.
        QTest::newRow("in the text box") << QList<int>{0} << true << numbered(1, 3);
    }
    void delete_key_removes_the_selected_rows() {
        QFETCH(QList<int>, clicked);
        QFETCH(bool, in_box);
        QFETCH(QStringList, left);

        for (int i = 0; i < 3; ++i)
            window_->list->add({{}, u"https://m/"_s + QString::number(i), u"s-n"_s, u"音频"_s});
        // Focus is only given to widgets of an active window; without the wait the focus check
        // below could fail on a slow desktop.
        window_->tk1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        window_->tree->setFocus();
        for (qsizetype i = 0; i < clicked.size(); ++i)
            click_row(clicked[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        // setPlainText leaves the cursor at the start, so Delete in the box takes the "a" and
        // leaves "bc".
        window_->input_url->setPlainText(u"abc"_s);
        QWidget* target = in_box ? static_cast<QWidget*>(window_->input_url) : window_->tree;
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);

        QTest::keyClick(target, Qt::Key_Delete);

        QCOMPARE(column(*window_->list, 0), left);
        // In the box the key deletes text as it always does.
        QCOMPARE(window_->input_url->toPlainText(), in_box ? u"bc"_s : u"abc"_s);
        QVERIFY(ui_->dialogs.boxes.isEmpty());
    }

    void delete_moves_the_selection_to_the_next_row_data() {
        QTest::addColumn<QList<int>>("clicked"); // rows clicked, the first plainly, then with Ctrl
        QTest::addColumn<int>("selected");       // the row selected after the first Delete
        QTest::addColumn<QStringList>("left");   // after the second Delete
        // Deleting number 1 leaves 2, 3, 4 with row 0 selected, which is number 2; the second
        // Delete takes it and leaves 3 and 4.
        QTest::newRow("first row") << QList<int>{0} << 0 << QStringList{u"3"_s, u"4"_s};
        QTest::newRow("middle row") << QList<int>{1} << 1 << QStringList{u"1"_s, u"4"_s};
        // With nothing below number 4, the selection goes up to row 2, number 3, and the second
        // Delete leaves 1 and 2.
        QTest::newRow("last row: the one before")
            << QList<int>{3} << 2 << QStringList{u"1"_s, u"2"_s};
        // Rows 2 and 0 are clicked in that order, yet the selection lands where the topmost
        // deleted row was. Numbers 2 and 4 remain, then 4 alone.
        QTest::newRow("two rows apart: where the first was")
            << QList<int>{2, 0} << 0 << QStringList{u"4"_s};
    }
    void delete_moves_the_selection_to_the_next_row() {
        QFETCH(QList<int>, clicked);
        QFETCH(int, selected);
        QFETCH(QStringList, left);

        for (int i = 0; i < 4; ++i)
            window_->list->add({{}, u"https://m/"_s + QString::number(i), u"s-n"_s, u"音频"_s});
        window_->tk1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        window_->tree->setFocus();
        for (qsizetype i = 0; i < clicked.size(); ++i)
            click_row(clicked[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);

        QTest::keyClick(window_->tree, Qt::Key_Delete);
        QCOMPARE(window_->list->rowCount(), 4 - clicked.size());
        const QModelIndexList rows = window_->tree->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].row(), selected);
        // The current index is checked besides the selection, as the arrow keys move from it.
        QCOMPARE(window_->tree->currentIndex().row(), selected);

        // No click comes between the two key presses, so this one acts on the selection that the
        // first left behind.
        QTest::keyClick(window_->tree, Qt::Key_Delete);
        QCOMPARE(column(*window_->list, 0), left);
    }

    void a_cell_shows_its_whole_text_as_a_tooltip_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tooltip");
        const QString link =
            u"https://media.example.net/rec/Vq2bX7pLm0.m4a?fname=1100&vkey=3F2A9C0D1E2F3A4B"_s;
        QTest::newRow("link") << 1 << link << link;
        QTest::newRow("song information")
            << 2 << u"晴天 🌧 (live at a very long venue name)"_s
            << u"晴天 🌧 (live at a very long venue name)-小雨;🎤"_s;
        // The address has 200,010 characters; the tooltip is expected to end after the first
        // shown_characters of them.
        QTest::newRow("value longer than a cell shows")
            << 1 << u"https://m/"_s + QString(200'000, u'x')
            << (u"https://m/"_s + QString(200'000, u'x')).left(shown_characters);
    }
    void a_cell_shows_its_whole_text_as_a_tooltip() {
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(QString, tooltip);

        // Starts from short values in every field, so that only the field under test is long: the
        // address for column 1, the song name for column 2, whose cell appends the nick.
        Recording recording{.kind = MediaKind::audio,
                            .address = u"https://m/a"_s,
                            .song_name = u"a"_s,
                            .nick = u"小雨;🎤"_s};
        (column == 1 ? recording.address : recording.song_name) = value;
        window_->list->add(recording);
        const QRect cell = window_->tree->visualRect(window_->list->index(0, column));
        QVERIFY(cell.isValid());

        QWidget* viewport = window_->tree->viewport();
        // Sent directly to the viewport, the event needs no real hover. It carries the position
        // twice, in viewport and in screen coordinates.
        QHelpEvent hover(QEvent::ToolTip, cell.center(), viewport->mapToGlobal(cell.center()));
        QApplication::sendEvent(viewport, &hover);
        // Runs also when a comparison returns early. A tooltip left open would make the visibility
        // check pass at once for the next row.
        const auto hide = qScopeGuard([] { QToolTip::hideText(); });

        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), patient_ms);
        QCOMPARE(ShownText(QToolTip::text()).text(), tooltip);
    }

    void batch_download_saves_every_row() {
        for (const QString& id : {u"b1"_s, u"b2"_s, u"b3"_s})
            ui_->add_from_link(serve_song(id, id));
        click(window_->download_all_button);
        wait_for_workers();

        // One chooser serves the whole run, not one for each row.
        QCOMPARE(ui_->dialogs.choosers, 1);
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        QCOMPARE(ui_->folder_entries(),
                 (QStringList{u"b1-nick.m4a"_s, u"b2-nick.m4a"_s, u"b3-nick.m4a"_s}));
        // Reading the middle file shows that a body landed under its own name, which the list of
        // names alone cannot tell.
        QFile saved(ui_->folder.filePath(u"b2-nick.m4a"_s));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), after_id3_tag("audio of b2"));
        QCOMPARE(window_->list->rowCount(), 3); // a run leaves the list as it was
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->text(), u"已保存 3 首"_s, patient_ms);
        QCOMPARE(window_->activity_folder, ui_->folder.path());
        QVERIFY(window_->open_folder_button->isVisible());
    }

    void batch_download_skips_an_expired_row_and_marks_each() {
        for (int i = 1; i <= 4; ++i)
            ui_->add_from_link(
                serve_song(u"e"_s + QString::number(i), u"e"_s + QString::number(i)));
        // Replaces the media after the rows were added. They already hold its address, so the link
        // is read well and only the download fails.
        server_.serve("/media/e2", {.status = 404, .body = "<html>expired</html>"});
        click(window_->download_all_button);
        wait_for_workers();

        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        QCOMPARE(ui_->folder_entries(),
                 (QStringList{u"e1-nick.m4a"_s, u"e3-nick.m4a"_s, u"e4-nick.m4a"_s}));
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->text(), u"已保存 3 首，1 首失败"_s,
                                  patient_ms);
        QVERIFY(window_->open_folder_button->isVisible());
        const QList<RowState> states{RowState::saved, RowState::failed, RowState::saved,
                                     RowState::saved};
        for (int row = 0; row < 4; ++row)
            QCOMPARE(RowState(window_->list->index(row, 0).data(row_state_role).toInt()),
                     states[row]);
        QCOMPARE(window_->list->index(1, 0).data(Qt::ToolTipRole).toString(),
                 u"失败：录音地址返回 404，链接可能已过期"_s);
        QCOMPARE(window_->list->index(0, 0).data(Qt::ToolTipRole).toString(),
                 u"已保存："_s + QDir::toNativeSeparators(ui_->folder.filePath(u"e1-nick.m4a"_s)));
        // The mark stands beside the number, which stays as it was.
        QCOMPARE(column(*window_->list, 0), numbered(1, 4));
    }

    // A row that answers 404 is skipped, but one whose connection closes before any header ends
    // the run. With row 2 of 5 failing, 5 - 2 = 3 rows are told as not downloaded.
    void batch_download_stops_at_a_failing_row() {
        for (int i = 1; i <= 5; ++i)
            ui_->add_from_link(
                serve_song(u"f"_s + QString::number(i), u"f"_s + QString::number(i)));
        server_.serve("/media/f2", {.behaviour = Behaviour::close_before_headers});
        click(window_->download_all_button);
        wait_for_workers();

        QCOMPARE(window_->download_label->text(), u"状态：下载中：(2/5)"_s);
        QCOMPARE(ui_->folder_entries(), QStringList{u"f1-nick.m4a"_s});
        // The rows after it may have been fetched beside it, three at once: none left a file,
        // a temporary one included.
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(
            window_->activity_label->toolTip(),
            u"第 2/5 首下载失败：无法连接录音地址，请检查网络。后面的 3 首没有下载"_s, patient_ms);
        QTRY_COMPARE_WITH_TIMEOUT(RowState(window_->list->index(1, 0).data(row_state_role).toInt()),
                                  RowState::failed, patient_ms);
        // Row 3 may have been fetched alongside, yet it must carry no mark, since the run ended
        // before it counted.
        QCOMPARE(RowState(window_->list->index(2, 0).data(row_state_role).toInt()), RowState::none);
    }

    void batch_download_of_an_empty_list_or_a_cancelled_chooser() {
        click(window_->download_all_button);
        QTRY_COMPARE_WITH_TIMEOUT(ui_->dialogs.boxes.size(), 1, patient_ms);
        QCOMPARE(ui_->dialogs.boxes[0].title, u"错误操作"_s);
        QCOMPARE(ui_->dialogs.boxes[0].text, u"下载列表为空"_s);
        // The empty list is noticed before the user is asked for a folder.
        QCOMPARE(ui_->dialogs.choosers, 0);
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);

        ui_->add_from_link(serve_song(u"c"_s, u"c"_s));
        // An empty folder makes the answerer cancel the chooser; no request for the media may
        // follow.
        ui_->dialogs.folder.clear();
        click(window_->download_all_button);
        wait_for_workers();
        QCOMPARE(ui_->dialogs.choosers, 1);
        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        QCOMPARE(server_.hits("/media/c"), 0);
    }
};

// The .moc file is included after this line because the Q_OBJECT class is defined in a source file
// and not in a header.
TERVALO_TEST_MAIN(TestListWindow)
#include "test_list_window.moc"
