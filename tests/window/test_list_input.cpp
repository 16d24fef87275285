/*
 * Sends clipboard, key, mouse and drag events to the window's list and link boxes, then checks
 * which songs reach the list and what the activity label tells. A typical test gets share links
 * from serve_song, pastes, types or drops them, lets wait_for_workers return, and only then reads
 * the list. Adding runs in workers, so reading the list earlier could find it half filled. The
 * tests share the window, the server and a temporary folder, and they compare the whole list, so
 * they count on starting with an empty one.
 */
#include "app/list_input.h"
#include "app/services.h"
#include "files.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTreeView>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// Keeps row order and repeated songs, so comparing the result checks the order and the number of
// additions as well as which songs came in.
QStringList songs_in_list(const DownloadList& list) {
    QStringList songs;
    for (const ListRow& row : list.rows())
        songs.append(row.recording.song_name);
    return songs;
}

// How data reaches the window in a row of a table: as text, as addresses, or as both, as a
// browser drags a link.
enum class Carrier { text, urls, text_and_urls };

std::unique_ptr<QMimeData> mime_data(Carrier carrier, const QString& text,
                                     const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    if (carrier != Carrier::urls)
        data->setText(text);
    if (carrier != Carrier::text)
        data->setUrls(urls);
    return data;
}

// Drags `data` from outside the program onto `target` and drops it there, as a file manager, a
// browser or a chat program does. True when the target took the drop.
bool drop(QWidget* target, const QMimeData& data) {
    // The events are sent synchronously and hold only a pointer to `data`, so it has to live until
    // this function returns, but no longer.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter gets no move or drop, as in a real drag. A refusal at any of
    // the three stages gives false.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has set up,
// and QFETCH reads that row's values by column name.
class TestListInput : public WindowTest {
    Q_OBJECT

    QTemporaryDir files_;

    // Reads the label's tool tip, not its text. An empty string means that nothing has been told
    // yet.
    QString activity() const { return window_->activity_label->toolTip(); }

    // Ctrl+V on the list, which has the focus, as a user presses it.
    void paste_on_list(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        window_->tk1->activateWindow();
        // Qt reports a focus widget only while the window is active, so activation is awaited
        // before the list gets the focus and the key press.
        QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
        window_->tree->setFocus();
        QCOMPARE(QApplication::focusWidget(), window_->tree);
        QTest::keyClick(window_->tree, Qt::Key_V, Qt::ControlModifier);
    }

    // A text file named `name` in a folder of the test's own, holding `bytes`.
    QUrl text_file(const QString& name, const QByteArray& bytes) {
        const QString path = files_.filePath(name);
        // An empty QUrl, which is not valid, tells the caller that writing failed.
        return write_file(path, bytes) ? QUrl::fromLocalFile(path) : QUrl();
    }

    // Whether `box` shows its text from the first character on.
    static bool shows_its_start(const QPlainTextEdit* box) {
        QTextCursor start(box->document());
        // cursorRect is in viewport coordinates, so its left edge turns negative when the first
        // character is scrolled out. The quarter leaves room for the margin: in a viewport 200
        // pixels wide, a left edge from 0 to 49 passes.
        const QRect first = box->cursorRect(start);
        return box->horizontalScrollBar()->value() == 0 && first.left() >= 0 &&
               first.left() < box->viewport()->width() / 4;
    }

private slots:
    void pasting_on_the_list_adds_every_link_in_order_data() {
        QTest::addColumn<QString>("pasted"); // %1, %2, %3 stand for the links of a, b and c
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("told");
        const QStringList abc{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("one a line") << u"%1\n%2\r\n%3\n"_s << abc << u"已添加 3 个链接"_s;
        // Here the links touch Chinese words, quotes or brackets, so the end of a link has to be
        // found without a space after it.
        QTest::newRow("share messages in a chat")
            << u"小鱼：我在全民K歌唱了《a》，快来听听吧！%1 来自@小鱼\n小雨：听听我的“%2”，"
               u"好听就点赞。\n小鱼：还有（%3）"_s
            << abc << u"已添加 3 个链接"_s;
        QTest::newRow("Chinese punctuation between")
            << u"%1，%2、%3。"_s << abc << u"已添加 3 个链接"_s;
        // Repeats are kept and counted: two links to a and one to b make three additions.
        QTest::newRow("the same link twice")
            << u"%1 %1\n%2"_s << QStringList{u"a"_s, u"a"_s, u"b"_s} << u"已添加 3 个链接"_s;
        // A single link is told by the song's name, not by a count.
        QTest::newRow("one link, as 添加到列表 adds it")
            << u"听听：%1"_s << QStringList{u"a"_s} << u"已添加到列表：a-nick"_s;
        QTest::newRow("no link") << u"hello 你好"_s << QStringList() << u"添加失败：没有找到链接"_s;
    }
    void pasting_on_the_list_adds_every_link_in_order() {
        QFETCH(QString, pasted);
        QFETCH(QStringList, added);
        QFETCH(QString, told);

        // A link already in the list is added again.
        ui_->add_from_link(serve_song(u"a"_s));
        // Pasting on the list must leave the text in the link box alone; this text is compared
        // again at the end.
        window_->input_url->setPlainText(u"typed meanwhile"_s);
        // With several arguments, arg fills the markers in one pass, so a percent sign inside a
        // link is not taken for a marker. A row without markers stays as it is.
        paste_on_list(pasted.arg(serve_song(u"a"_s), serve_song(u"b"_s), serve_song(u"c"_s)));
        wait_for_workers();

        QCOMPARE(songs_in_list(*window_->list), QStringList{u"a"_s} + added);
        // The label is polled for up to patient_ms, since its message may come a little after the
        // workers end.
        QTRY_COMPARE_WITH_TIMEOUT(activity(), told, patient_ms);
        QCOMPARE(window_->activity_shown.failed, added.isEmpty());
        QCOMPARE(window_->input_url->toPlainText(), u"typed meanwhile"_s);
        QVERIFY(ui_->dialogs.boxes.isEmpty());
    }

    void ctrl_v_in_a_box_still_pastes_into_the_box() {
        const QString link = serve_song(u"a"_s);
        WindowUnderTest::paste(window_->input_user_url, link + u"\n"_s + serve_song(u"b"_s));
        WindowUnderTest::paste(window_->input_url, link);
        QCOMPARE(window_->input_url->toPlainText(), link);
        // No signal says that work will not start, so a worker started by mistake gets 100 ms to
        // show up before the counts are checked.
        QTest::qWait(100);
        QCOMPARE(running_workers(*window_), std::size_t(0));
        QCOMPARE(window_->list->rowCount(), 0);
    }

    // Blank text differs from text without a link: "hello 你好" reports a failure, while spaces and
    // a line break leave the label empty.
    void pasting_nothing_on_the_list_does_nothing() {
        paste_on_list(u" \n "_s);
        wait_for_workers();
        QCOMPARE(window_->list->rowCount(), 0);
        QVERIFY(activity().isEmpty());
    }

    void dropping_on_the_list_adds_the_links_data() {
        QTest::addColumn<int>("carrier");
        QTest::addColumn<QString>("text"); // %1, %2 stand for the links of a and b
        QTest::addColumn<QStringList>("added");
        QTest::newRow("text from a chat program")
            << int(Carrier::text) << u"听听《a》：%1，还有 %2 吧"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("addresses alone")
            << int(Carrier::urls) << QString() << QStringList{u"a"_s, u"b"_s};
        // The text and the addresses carry the same two links, yet two songs are expected, not
        // four: one drop must not add both forms.
        QTest::newRow("a browser's link, as text and address")
            << int(Carrier::text_and_urls) << u"%1\n%2"_s << QStringList{u"a"_s, u"b"_s};
    }
    void dropping_on_the_list_adds_the_links() {
        QFETCH(int, carrier);
        QFETCH(QString, text);
        QFETCH(QStringList, added);
        const QString a = serve_song(u"a"_s);
        const QString b = serve_song(u"b"_s);

        const auto data = mime_data(Carrier(carrier), text.arg(a, b), {QUrl(a), QUrl(b)});
        // Drag events of a scrolling view go to its viewport, so that is the target, not the tree
        // itself.
        QVERIFY(drop(window_->tree->viewport(), *data));
        wait_for_workers();

        QCOMPARE(songs_in_list(*window_->list), added);
        QTRY_COMPARE_WITH_TIMEOUT(activity(), u"已添加 2 个链接"_s, patient_ms);
    }

    void dropping_text_files_on_the_list_data() {
        QTest::addColumn<QByteArray>("before"); // the file's bytes before the links
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("UTF-8") << QByteArray() << u"links.txt"_s << true;
        // The mark's three bytes stand directly before the first link, which must still be found.
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xEF\xBB\xBF") << u"links.txt"_s << true;
        // The upper-case suffix must be taken like .txt, and the words before the links must not
        // hide them.
        QTest::newRow("Chinese words, upper-case name")
            << QByteArray("我的歌单：\r\n") << u"歌单.TXT"_s << true;
        QTest::newRow("a file not named .txt") << QByteArray() << u"links.html"_s << false;
    }
    void dropping_text_files_on_the_list() {
        QFETCH(QByteArray, before);
        QFETCH(QString, name);
        QFETCH(bool, taken);
        const QByteArray links =
            (serve_song(u"a"_s) + u"\r\n"_s + serve_song(u"b"_s) + u"\r\n"_s).toUtf8();
        const QUrl file = text_file(name, before + links);
        QVERIFY(file.isValid());

        const auto data = mime_data(Carrier::urls, {}, {file});
        // For links.html the drop itself must be refused, not merely add nothing.
        QCOMPARE(drop(window_->tree->viewport(), *data), taken);
        wait_for_workers();

        QCOMPARE(songs_in_list(*window_->list),
                 taken ? (QStringList{u"a"_s, u"b"_s}) : QStringList());
    }

    void a_text_file_is_read_up_to_its_limit() {
        QByteArray bytes = (serve_song(u"a"_s) + u"\n"_s).toUtf8();
        // Pads with spaces to exactly dropped_file_limit bytes. With a limit of 1000 and a first
        // line of 60 bytes, 940 spaces follow, and the second link starts at offset 1001, after
        // the line break at 1000. The sizes are counted after toUtf8, in bytes and not characters.
        bytes.append(QByteArray(dropped_file_limit - bytes.size(), ' '));
        bytes.append((u"\n"_s + serve_song(u"b"_s)).toUtf8()); // past the limit
        const auto data = mime_data(Carrier::urls, {}, {text_file(u"long.txt"_s, bytes)});
        // A file over the limit is still accepted; only what lies past the limit goes unread.
        QVERIFY(drop(window_->tree->viewport(), *data));
        wait_for_workers();
        QCOMPARE(songs_in_list(*window_->list), QStringList{u"a"_s});
    }

    // Song a comes from inside the file and b from the address itself, and the list must follow
    // the order of the dropped addresses.
    void a_file_and_a_web_address_dropped_together() {
        const QUrl file = text_file(u"links.txt"_s, serve_song(u"a"_s).toUtf8());
        const auto data = mime_data(Carrier::urls, {}, {file, QUrl(serve_song(u"b"_s))});
        QVERIFY(drop(window_->tree->viewport(), *data));
        wait_for_workers();
        QCOMPARE(songs_in_list(*window_->list), (QStringList{u"a"_s, u"b"_s}));
    }

    void adding_several_links_from_the_box_data() {
        QTest::addColumn<QString>("failing"); // the share id whose page is not there, if any
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("told");
        QTest::newRow("all three")
            << QString() << QStringList{u"a"_s, u"b"_s, u"c"_s} << u"已添加 3 个链接"_s;
        // The message counts links from 1 in the order typed, so b is number 2. Its failure must
        // not stop c.
        QTest::newRow("the second fails, the third is still added")
            << u"b"_s << QStringList{u"a"_s, u"c"_s}
            << u"已添加 2 个链接，第 2 个失败：页面里没有找到录音信息，链接可能不是K歌分享链接"_s;
    }
    void adding_several_links_from_the_box() {
        QFETCH(QString, failing);
        QFETCH(QStringList, added);
        QFETCH(QString, told);
        QStringList links;
        for (const QString& id : {u"a"_s, u"b"_s, u"c"_s})
            links.append(serve_song(id));
        // Has to come after the loop: it puts a page without song data in place of the one
        // serve_song set up for the same share id.
        if (!failing.isEmpty())
            server_.serve("/play?s=" + failing.toUtf8(), {.body = "<html>no data</html>"});
        const QString typed = u"听听这三首：\n"_s + links.join(u"\n"_s);

        WindowUnderTest::paste(window_->input_url, typed);
        QTest::mouseClick(window_->add_button, Qt::LeftButton);
        wait_for_workers();

        QCOMPARE(songs_in_list(*window_->list), added);
        QTRY_COMPARE_WITH_TIMEOUT(activity(), told, patient_ms);
        // One failed link marks the whole message as failed, even though two others were added.
        QCOMPARE(window_->activity_shown.failed, !failing.isEmpty());
        // The box keeps the links until every one was added.
        QCOMPARE(window_->input_url->toPlainText(), failing.isEmpty() ? QString() : typed);
        QVERIFY(ui_->dialogs.boxes.isEmpty());
    }

    void dropping_on_the_link_box_replaces_its_text_data() {
        QTest::addColumn<int>("carrier");
        QTest::newRow("text") << int(Carrier::text);
        QTest::newRow("an address") << int(Carrier::urls);
        QTest::newRow("a browser's link") << int(Carrier::text_and_urls);
    }
    void dropping_on_the_link_box_replaces_its_text() {
        QFETCH(int, carrier);
        const QString link = serve_song(u"a"_s) + u"&g_f=personal&appsource=&pageId=details"_s;
        window_->input_url->setPlainText(u"typed before"_s);

        const auto data = mime_data(Carrier(carrier), link, {QUrl(link)});
        QVERIFY(drop(window_->input_url->viewport(), *data));

        QCOMPARE(window_->input_url->toPlainText(), link);
        QVERIFY(shows_its_start(window_->input_url));
        // A drop on the box only fills it in; unlike a drop on the list, it starts no worker and
        // adds no row.
        QCOMPARE(window_->list->rowCount(), 0);
        QCOMPARE(running_workers(*window_), std::size_t(0));
    }

    void a_long_link_shows_its_first_character_data() {
        QTest::addColumn<QString>("box");
        QTest::newRow("single-link box") << u"input_url"_s;
        QTest::newRow("home-page box") << u"input_user_url"_s;
    }
    void a_long_link_shows_its_first_character() {
        QFETCH(QString, box);
        // The column holds object names, so each row must name a QPlainTextEdit that exists in the
        // window; findChild gives null otherwise.
        auto* text_box = window_->tk1->findChild<QPlainTextEdit*>(box);
        const QString link =
            u"https://kg.example/node/play?s=Ab3_x-9QwErTyUiOp&g_f=personal&pageId=details"_s;
        const QSize size = text_box->size();

        WindowUnderTest::paste(text_box, link);
        // Pasting leaves the cursor at the end and scrolls to it. Without this check, a link that
        // fits in the box would pass the later ones and prove nothing.
        QVERIFY(text_box->horizontalScrollBar()->value() > 0); // longer than the box
        QTest::keyClick(text_box, Qt::Key_Home);
        QVERIFY(shows_its_start(text_box));

        text_box->clear();
        // Pasting scrolls the box to the end again, so setPlainText has to bring the first
        // character back by itself, without the Home key.
        WindowUnderTest::paste(text_box, link);
        text_box->setPlainText(link);
        QVERIFY(shows_its_start(text_box));
        // Showing the start must not come from the box having grown to fit the link.
        QCOMPARE(text_box->size(), size);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it.
TERVALO_TEST_MAIN(TestListInput)
#include "test_list_input.moc"
