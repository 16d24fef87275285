/*
 * Runs the entries of the list's row menu, and the Esc key, against a window and a test server,
 * and checks the result from outside: row states, files in the folder, clipboard text, server
 * hits. A test serves song pages, adds them as rows, selects some and triggers an entry by its
 * text in a newly built menu. Downloads run in workers, so states and files are read only after
 * the workers have ended. The stop tests use a body that stalls halfway, so that the download is
 * surely still running when it is interrupted.
 */
#include "app/row_actions.h"
#include "app/services.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// The menu's entries by text, separators left out.
QMap<QString, QAction*> entries(QMenu& menu) {
    // Keyed by text, so two entries with the same text would collapse into one, and a check of the
    // size would notice. The actions belong to the menu: the map is good only as long as the menu
    // lives.
    QMap<QString, QAction*> found;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator())
            found.insert(action->text(), action);
    }
    return found;
}

// The state sits in column 0 as an int. A cell without data for the role reads as 0, so a wrong
// row gives the state numbered 0 instead of an error.
RowState state_of(const MainWindow& window, int row) {
    return RowState(window.list->index(row, 0).data(row_state_role).toInt());
}

} // namespace

// A song served under the id "a" has its page at /play?s=a, its audio at /media/a, and is saved as
// a-nick.m4a; the tests build their expected links and file names from this.
class TestRowActions : public WindowTest {
    Q_OBJECT

    void select_rows(const QList<int>& rows) {
        QItemSelectionModel* selection = window_->tree->selectionModel();
        selection->clearSelection();
        // Select adds to what is selected, hence the clearing first. Rows widens the one index in
        // column 0 to the whole row.
        for (const int row : rows)
            selection->select(window_->list->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Triggers the entry `text` of the menu for the selected rows, as a click on it would.
    void choose(const QString& text) {
        // Built at the moment of the choice, so its entries reflect the present selection and any
        // running worker.
        const std::unique_ptr<QMenu> menu = row_menu(*window_);
        QAction* action = entries(*menu).value(text);
        // An unknown text gives a null action, and triggering a disabled one does nothing, so both
        // are ruled out first. A failure returns from this helper only: the calling test goes on.
        QVERIFY2(action && action->isEnabled(), qPrintable(text));
        action->trigger();
        // Delivers what the action has queued while the menu still exists.
        QCoreApplication::processEvents();
    }

    // Esc where the keyboard is, in the active window, as a user presses it.
    void press_escape_in(QWidget* widget) {
        // A widget gets the keyboard only in an active window, so activation is waited for before
        // the focus is set.
        window_->tk1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Escape);
    }

private slots:
    void entries_follow_the_selection_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("enabled");

        // What any selection that isn't empty allows. 停止 is in none of the lists, since no worker
        // runs in this test.
        const QStringList on_any{u"重新下载"_s, u"复制分享链接"_s, u"复制录音地址"_s, u"删除"_s};
        QTest::newRow("nothing selected") << QList<int>{} << QStringList{};
        QTest::newRow("a row never fetched") << QList<int>{1} << on_any;
        QTest::newRow("a saved row")
            << QList<int>{0} << on_any + QStringList{u"打开文件"_s, u"打开所在文件夹"_s};
        // One saved row in the selection is enough for the two entries that open something.
        QTest::newRow("a saved row and another")
            << QList<int>{0, 1} << on_any + QStringList{u"打开文件"_s, u"打开所在文件夹"_s};
    }
    void entries_follow_the_selection() {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, enabled);

        ui_->add_from_link(serve_song(u"a"_s));
        ui_->add_from_link(serve_song(u"b"_s));
        // Gives the saved state by hand, without a download, so no worker is started and nothing
        // is written at the path in detail. The table above expects row 0 to be the saved one.
        window_->list->mark(1, {.state = RowState::saved,
                                .detail = QDir::toNativeSeparators(ui_->folder.filePath(u"a"_s)),
                                .folder = ui_->folder.path()});
        select_rows(selected);

        const std::unique_ptr<QMenu> menu = row_menu(*window_);
        const QMap<QString, QAction*> found = entries(*menu);
        // Every entry is there, in this order; only what applies can be chosen.
        QCOMPARE(found.size(), 7);
        // Order is read from the menu itself, because the map iterates sorted by text.
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts.append(action->text());
        }
        QCOMPARE(texts, (QStringList{u"重新下载"_s, u"打开文件"_s, u"打开所在文件夹"_s,
                                     u"复制分享链接"_s, u"复制录音地址"_s, u"删除"_s, u"停止"_s}));
        for (QAction* action : found)
            QCOMPARE(action->isEnabled(), enabled.contains(action->text()));
    }

    void a_failed_row_is_saved_again_into_its_run_folder() {
        const QString link = serve_song(u"later"_s);
        ui_->add_from_link(serve_song(u"first"_s));
        ui_->add_from_link(link);
        // Has to come after serve_song, which put good audio at this address. The page is
        // untouched and the row already added, so only the download of the audio fails.
        server_.serve("/media/later", {.status = 404, .body = "<html>not yet</html>"});
        QTest::mouseClick(window_->download_all_button, Qt::LeftButton);
        wait_for_workers();
        QCOMPARE(state_of(*window_, 1), RowState::failed);
        QCOMPARE(ui_->dialogs.choosers, 1);

        server_.serve("/media/later", {.body = after_id3_tag("audio of later")});
        select_rows({1});
        choose(u"重新下载"_s);
        wait_for_workers();

        // The run's folder is used again: no chooser.
        QCOMPARE(ui_->dialogs.choosers, 1);
        QCOMPARE(state_of(*window_, 0), RowState::saved);
        QCOMPARE(state_of(*window_, 1), RowState::saved);
        QCOMPARE(ui_->folder_entries(), (QStringList{u"first-nick.m4a"_s, u"later-nick.m4a"_s}));
        // Still the one hit from the batch: the saved row was not selected and is not fetched
        // again.
        QCOMPARE(server_.hits("/media/first"), 1);
    }

    // The counterpart of the test above: no earlier run has given this row a folder, so the
    // download asks for one.
    void a_row_from_no_run_asks_for_a_folder() {
        ui_->add_from_link(serve_song(u"fresh"_s));
        select_rows({0});
        choose(u"重新下载"_s);
        wait_for_workers();
        QCOMPARE(ui_->dialogs.choosers, 1);
        QCOMPARE(ui_->folder_entries(), QStringList{u"fresh-nick.m4a"_s});
        QCOMPARE(state_of(*window_, 0), RowState::saved);
    }

    void copies_the_links_of_the_selected_rows_in_list_order() {
        for (const QString& id : {u"c1"_s, u"c2"_s, u"c3"_s})
            ui_->add_from_link(serve_song(id));
        // Selected last row first, yet the copied text must begin with c1, then c3; c2 is left
        // out.
        select_rows({2, 0});

        choose(u"复制分享链接"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 server_.url("/play?s=c1") + u'\n' + server_.url("/play?s=c3"));
        choose(u"复制录音地址"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 server_.url("/media/c1") + u'\n' + server_.url("/media/c3"));
        // Copying has left the selection as it was, so rows 0 and 2 go and one of three remains.
        choose(u"删除"_s);
        QCOMPARE(window_->list->rowCount(), 1);
    }

    void the_menu_opens_from_the_mouse_and_the_keyboard_data() {
        // 0 right-click, 1 Shift+F10, 2 the Menu key, which the system turns into a request for
        // a context menu at the widget with the keyboard
        QTest::addColumn<int>("how");
        QTest::newRow("right-click") << 0;
        QTest::newRow("Shift+F10") << 1;
        QTest::newRow("the Menu key") << 2;
    }
    void the_menu_opens_from_the_mouse_and_the_keyboard() {
        QFETCH(int, how);

        ui_->add_from_link(serve_song(u"m"_s));
        window_->tree->setFocus();
        window_->tree->setCurrentIndex(window_->list->index(0, 0));
        QStringList shown;
        // The timer fires once and does not retry: if no menu is open by then, this stays 0 and
        // the check at the end fails after its timeout.
        int menus = 0;
        // The menu runs its own loop: it is read and closed from inside.
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                ++menus;
                for (QAction* action : menu->actions())
                    shown.append(action->text());
                menu->close();
            }
        });
        const QPoint cell = window_->tree->visualRect(window_->list->index(0, 0)).center();
        if (how == 0) {
            // visualRect gives viewport coordinates, so the event goes to the viewport and its
            // global position is mapped from there.
            QContextMenuEvent event(QContextMenuEvent::Mouse, cell,
                                    window_->tree->viewport()->mapToGlobal(cell));
            QApplication::sendEvent(window_->tree->viewport(), &event);
        } else if (how == 1) {
            QTest::keyClick(window_->tree, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // Goes to the tree, which has the focus, and not to its viewport; the position is the
            // tree's corner and names no cell.
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(),
                                    window_->tree->mapToGlobal(QPoint()));
            QApplication::sendEvent(window_->tree, &event);
        }
        QTRY_COMPARE_WITH_TIMEOUT(menus, 1, patient_ms);
        QVERIFY(shown.contains(u"重新下载"_s));
        QVERIFY(shown.contains(u"停止"_s));
    }

    void stopping_a_batch_keeps_what_was_saved_and_marks_the_rest_data() {
        QTest::addColumn<bool>("from_the_menu"); // else Esc in the window
        QTest::newRow("Esc") << false;
        QTest::newRow("停止 in the menu") << true;
    }
    void stopping_a_batch_keeps_what_was_saved_and_marks_the_rest() {
        QFETCH(bool, from_the_menu);

        // Names of their own: the server counts every test's hits.
        const auto id = [&](int k) { return (from_the_menu ? u"m%1"_s : u"e%1"_s).arg(k); };
        for (const QString& song : {id(1), id(2), id(3)})
            ui_->add_from_link(serve_song(song));
        // Half a body, then nothing: only the stop ends it.
        server_.serve("/media/" + id(2).toUtf8(), {.content_type = "audio/mp4",
                                                   .body = after_id3_tag(QByteArray(1 << 20, 'x')),
                                                   .behaviour = Behaviour::stall_midway});
        QTest::mouseClick(window_->download_all_button, Qt::LeftButton);
        // Bytes of the second song have gone out, so the stop meets a transfer under way and not a
        // batch about to start.
        QTRY_VERIFY_WITH_TIMEOUT(server_.body_bytes_sent("/media/" + id(2).toUtf8()) > 0,
                                 patient_ms);
        // The whole batch counts as one worker, however many songs it fetches at once.
        QCOMPARE(running_workers(*window_), std::size_t(1));

        if (from_the_menu) {
            choose(u"停止"_s);
        } else {
            press_escape_in(window_->tree);
        }
        wait_for_workers();

        QCOMPARE(ui_->folder_entries(), QStringList{id(1) + u"-nick.m4a"_s});
        QCOMPARE(state_of(*window_, 0), RowState::saved);
        // A stopped row goes back to not fetched, the same as one never reached; failed is kept
        // for real errors.
        QCOMPARE(state_of(*window_, 1), RowState::not_fetched);
        QCOMPARE(state_of(*window_, 2), RowState::not_fetched);
        QCOMPARE(window_->list->index(2, 0).data(Qt::ToolTipRole).toString(), u"未下载"_s);
        // Three rows less the one saved leave two not downloaded.
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->toolTip(),
                                  u"已停止：已保存 1 首，2 首未下载"_s, patient_ms);
        // The rows after it may have been fetched beside it, three at once: none left a file,
        // a temporary one included.
        // The next run is not stopped.
        server_.serve("/media/" + id(2).toUtf8(),
                      {.body = after_id3_tag("audio of " + id(2).toUtf8())});
        select_rows({1, 2});
        choose(u"重新下载"_s);
        wait_for_workers();
        QCOMPARE(ui_->folder_entries(), (QStringList{id(1) + u"-nick.m4a"_s, id(2) + u"-nick.m4a"_s,
                                                     id(3) + u"-nick.m4a"_s}));
    }

    void esc_stops_a_single_download() {
        server_.serve("/slow.m4a", {.content_type = "audio/mp4",
                                    .body = after_id3_tag(QByteArray(1 << 20, 'x')),
                                    .behaviour = Behaviour::stall_midway});
        // The page is served by hand because its audio has to stall, where serve_song would put a
        // complete file behind it.
        server_.serve("/play?s=slow",
                      {.body = song_page_html(server_.url("/slow.m4a"), {}, u"slow"_s, u"n"_s)});
        WindowUnderTest::paste(window_->input_url, server_.url("/play?s=slow"));
        QTest::mouseClick(window_->start_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server_.body_bytes_sent("/slow.m4a") > 0, patient_ms);

        // The focus is in the link field this time, so Esc has to work while the user is in a text
        // input too.
        press_escape_in(window_->input_url);
        wait_for_workers();
        QCOMPARE(ui_->folder_entries(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->toolTip(), u"已停止"_s, patient_ms);
        // A single download that finishes opens a box; a stopped one reports in the activity line
        // only.
        QVERIFY(ui_->dialogs.boxes.isEmpty());
    }

    void a_window_destroyed_while_its_worker_runs() {
        server_.serve("/held.m4a", {.content_type = "audio/mp4",
                                    .body = after_id3_tag(QByteArray(1 << 20, 'x')),
                                    .behaviour = Behaviour::stall_midway});
        server_.serve("/play?s=held",
                      {.body = song_page_html(server_.url("/held.m4a"), {}, u"held"_s, u"n"_s)});
        WindowUnderTest::paste(window_->input_url, server_.url("/play?s=held"));
        QTest::mouseClick(window_->start_button, Qt::LeftButton);
        // Without this wait the window could be destroyed before the transfer began, and the test
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(server_.body_bytes_sent("/held.m4a") > 0, patient_ms);
        const QString folder = ui_->folder.path();

        // The worker's last posts reach a window that is gone: they must go with it.
        ui_->window.reset();
        // Runs the event loop, so that a post still queued for the destroyed window would be
        // delivered now, within the test.
        QTest::qWait(100);
        QCOMPARE(folder_entries(folder), QStringList());
        // window_ points at the destroyed window until here; code that runs after the test needs a
        // live one.
        ui_ = std::make_unique<WindowUnderTest>(server_.base());
        window_ = ui_->window.get();
    }
};

// The class is declared in a source file, so the moc output is included after it; its slots could
// not be found without it.
TERVALO_TEST_MAIN(TestRowActions)
#include "test_row_actions.moc"
