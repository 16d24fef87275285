/*
 * Tests the download list model, the tasks that fill it from song and home pages, and the batch
 * run that saves its rows. A RecordingWindow stands in for the window and keeps the boxes,
 * statuses and posted calls, while a TestServer answers the requests. Rows and marks reach the
 * list only when window.run_posted() runs what a task posted, so the tests look before and after
 * that call. The one server lasts for the whole class and its addresses stay served from test to
 * test, so a test uses addresses of its own or serves them anew.
 */
#include "files.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "tasks/batch_download.h"
#include "tasks/list_tasks.h"
#include "test_main.h"
#include "test_server.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// A recording by "nick".
Recording recording(const QString& link, const QString& song = u"song"_s,
                    MediaKind kind = MediaKind::audio) {
    // page_address stays empty here. A test that expects one sets it afterwards, as
    // add_list_hands_the_row_to_the_ui does; left out, the comparison of whole recordings would
    // fail.
    return {.kind = kind, .address = link, .song_name = song, .nick = u"nick"_s};
}

// Rows as a batch run takes them.
QList<ListRow> rows_of(const QList<Recording>& recordings) {
    // The number is taken from the size before the append, so numbers run from 1 without gaps: the
    // first row sees size 0 and gets 1, as in a list from which nothing was ever deleted.
    QList<ListRow> rows;
    for (const Recording& r : recordings)
        rows.append({.number = int(rows.size()) + 1, .recording = r});
    return rows;
}

// A batch run as "全部下载" starts it: the folder asked for first, then the rows saved, their
// marks going to `list` when there is one.
void run_batch(RecordingWindow& window, const QList<ListRow>& rows,
               const TransferSettings& settings, DownloadList* list = nullptr) {
    // Captures the pointer by value, because the marks reach the list only at window.run_posted(),
    // when this function has already returned. The list has to live until then. With no list the
    // marks are dropped.
    const MarkRow mark_row = [list](int number, const RowMark& mark) {
        if (list)
            list->mark(number, mark);
    };
    // A context of its own, as each of the window's tasks has: a run that ends at a row stops
    // its caller's transfers, and that stop lasts as long as the context.
    TaskContext context(test_thread_task().workers());
    // Without a folder there is no run: download_all is skipped when batch_folder gives nothing
    // back. batch_download_without_rows_or_folder checks what the user is told in both such cases.
    if (const std::optional<QString> folder = batch_folder(window.services(), rows))
        download_all(window.services(), window.report(), context, rows, *folder, settings,
                     mark_row);
}

// The "编号" cell's mark of each row: its state, then its tooltip.
QStringList marks(const DownloadList& list) {
    QStringList marks;
    for (int row = 0; row < list.rowCount(); ++row) {
        // Read through index() and data(), as a view reads it, not from rows(). A mark that is
        // stored but not shown by the model would therefore fail the comparison.
        const QModelIndex cell = list.index(row, 0);
        marks.append(QString::number(cell.data(row_state_role).toInt()) + u' ' +
                     cell.data(Qt::ToolTipRole).toString());
    }
    return marks;
}

// Taken from the stored rows. This number, not the position, is what mark() finds a row by, since
// positions shift when a row above is deleted.
QStringList numbers(const DownloadList& list) {
    QStringList numbers;
    for (const ListRow& r : list.rows())
        numbers.append(QString::number(r.number));
    return numbers;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name adds _data to another's fills the
// table which that other runs over, once for each row. All of them share server_, so what one
// table row serves is still there for the next.
class TestDownloadList : public QObject {
    Q_OBJECT

    TestServer server_;
    // Given to find_user_song as the site that holds the song pages, so the share ids on a served
    // home page lead back to this server's /play?s=<id>.
    QString base() const { return server_.base(); }

    // Serves a song page at /play?s=<id> whose audio is /media/<id>.
    void serve_song(const QString& id) {
        // The empty second address leaves the page without a video, so the row made from it is an
        // audio one. The id is part of the song's name, which lets a test tell from a row's name,
        // "song <id>-nick", which page it came from. Only the page is served, not the audio it
        // names.
        server_.serve("/play?s=" + id.toUtf8(),
                      {.body = song_page_html(server_.url("/media/" + id.toUtf8()), {},
                                              u"song "_s + id, u"nick"_s)});
    }

private slots:
    // `removed` holds positions, counted from 0, while `expected` holds numbers, counted from 1.
    // The expected lists include the one row that the test adds after the removal.
    void numbers_are_never_reused_data() {
        QTest::addColumn<int>("added");
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<QStringList>("expected");
        // The five rows take 1 to 5. After the clear the count goes on, so the next row is 6 and
        // not 1.
        QTest::newRow("five, cleared, one more")
            << 5 << QList<int>{0, 1, 2, 3, 4} << QStringList{u"6"_s};
        // Position 1 is number 2. Numbers 1 and 3 stay as they are, and the new row gets 4
        // although it is only the third in the list.
        QTest::newRow("row 2 of 3 deleted")
            << 3 << QList<int>{1} << QStringList{u"1"_s, u"3"_s, u"4"_s};
        // Positions 3 and 0 are numbers 4 and 1. The positions all refer to the list before the
        // removal, and the repeated 3 counts once. The highest number was among the deleted ones,
        // yet the new row gets 5, not 4 again.
        QTest::newRow("several, unordered, twice")
            << 4 << QList<int>{3, 0, 3} << QStringList{u"2"_s, u"3"_s, u"5"_s};
        QTest::newRow("nothing selected")
            << 2 << QList<int>{} << QStringList{u"1"_s, u"2"_s, u"3"_s};
    }
    void numbers_are_never_reused() {
        QFETCH(int, added);
        QFETCH(QList<int>, removed);
        QFETCH(QStringList, expected);

        DownloadList list;
        for (int i = 0; i < added; ++i)
            list.add(recording(u"https://m/"_s + QString::number(i)));
        // As many positions as rows stands for emptying the list, which goes through clear();
        // fewer go through remove(). The count alone decides, so a new table row with a repeated
        // position must not happen to reach `added`.
        if (removed.size() == added)
            list.clear();
        else
            list.remove(removed);
        list.add(recording(u"https://m/last"_s));
        QCOMPARE(numbers(list), expected);
        QCOMPARE(list.rows().last().recording.address, u"https://m/last"_s);
    }

    // The list itself does not merge duplicates. They are dealt with when the rows are saved,
    // where batch_download_of_the_same_name expects a single file for the same link twice.
    void same_link_twice_gives_two_rows() {
        DownloadList list;
        list.add(recording(u"https://m/a"_s));
        list.add(recording(u"https://m/a"_s));
        QCOMPARE(numbers(list), (QStringList{u"1"_s, u"2"_s}));
        QCOMPARE(list.rows()[0].recording, list.rows()[1].recording);
    }

    // The audio address wins when a page has both. The format is audio only if the audio address
    // was taken, so a page with neither gives an empty link shown as video.
    void row_of_a_song_page_data() {
        QTest::addColumn<QString>("playurl");
        QTest::addColumn<QString>("playurl_video");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("format");
        QTest::newRow("audio and video") << u"a"_s << u"v"_s << u"a"_s << u"音频"_s;
        QTest::newRow("audio only") << u"a"_s << QString() << u"a"_s << u"音频"_s;
        QTest::newRow("video only") << QString() << u"v"_s << u"v"_s << u"视频"_s;
        QTest::newRow("neither") << QString() << QString() << QString() << u"视频"_s;
    }
    void row_of_a_song_page() {
        QFETCH(QString, playurl);
        QFETCH(QString, playurl_video);
        QFETCH(QString, link);
        QFETCH(QString, format);
        DownloadList list;
        // The braces are filled by position: audio address, video address, song name, nick.
        // Swapping the first two would still compile, and the "audio only" and "video only" rows
        // would catch it.
        list.add(recording_of({playurl, playurl_video, u"晴天"_s, u"小鱼"_s}));
        QCOMPARE(list.data(list.index(0, 1), Qt::DisplayRole).toString(), link);
        QCOMPARE(list.data(list.index(0, 2), Qt::DisplayRole).toString(), u"晴天-小鱼"_s);
        QCOMPARE(list.data(list.index(0, 3), Qt::DisplayRole).toString(), format);
    }

    void model_shows_centred_headings_and_cells() {
        DownloadList list;
        list.add({.kind = MediaKind::video,
                  .address = u"https://m/a"_s,
                  .song_name = u"x"_s,
                  .nick = u"y"_s});
        QCOMPARE(list.columnCount(), 4);
        const QStringList headings{u"编号"_s, u"链接"_s, u"歌曲信息"_s, u"格式"_s};
        const QStringList cells{u"1"_s, u"https://m/a"_s, u"x-y"_s, u"视频"_s};
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(list.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     headings[column]);
            QCOMPARE(list.data(list.index(0, column), Qt::DisplayRole).toString(), cells[column]);
            // Qt::AlignCenter is wrapped in Qt::Alignment so that both sides of QCOMPARE have one
            // type. A cell that returned no alignment would give an empty flag set here and fail.
            QCOMPARE(list.data(list.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>(),
                     Qt::Alignment(Qt::AlignCenter));
        }
    }

    void add_list_hands_the_row_to_the_ui() {
        serve_song(u"s1"_s);
        RecordingWindow window;
        QList<Recording> added;
        // Appends to a local list by reference, so it must not run after this test has returned;
        // run_posted() below runs it in time.
        const auto add = [&](const Recording& r) { added.append(r); };
        add_list(window.services(), test_thread_task(), server_.url("/play?s=s1"), add, {});
        QVERIFY(added.isEmpty()); // only through the UI thread
        window.run_posted();
        Recording expected = recording(server_.url("/media/s1"), u"song s1"_s);
        // The page's address, which tells this recording from others of its name.
        expected.page_address = server_.url("/play?s=s1");
        QCOMPARE(added, QList<Recording>{expected});

        // The queue was emptied by run_posted(), so anything in `posted` would come from the calls
        // below. An empty address is passed over without a failure, while a page that cannot be
        // read throws to the caller; neither posts a row.
        add_list(window.services(), test_thread_task(), QString(), add, {});
        QVERIFY(window.posted.isEmpty());
        QVERIFY_THROWS_EXCEPTION(Failure, add_list(window.services(), test_thread_task(),
                                                   server_.url("/nothing"), add, {}));
        QVERIFY(window.posted.isEmpty());
    }

    void home_page_import_data() {
        QTest::addColumn<int>("songs");
        QTest::addColumn<int>("failing_entry"); // 0: none
        QTest::addColumn<int>("expected_rows");
        QTest::newRow("eight recordings") << 8 << 0 << 8;
        QTest::newRow("empty list") << 0 << 0 << 0;
        // Entries 1 and 2 are in the list by the time the third fails. They stay, and entries 4
        // and 5 are not read, hence 2 rows and not 4.
        QTest::newRow("third song page fails") << 5 << 3 << 2;
    }
    void home_page_import() {
        QFETCH(int, songs);
        QFETCH(int, failing_entry);
        QFETCH(int, expected_rows);

        QStringList ids;
        for (int i = 1; i <= songs; ++i) {
            // The table row's name goes into the ids, less its spaces, as in "heightrecordings-1".
            // With ids shared between table rows, the third song would still be served from the
            // first one, and the page that has to fail would be found.
            const QString id =
                u"h%1-%2"_s.arg(QString::fromUtf8(QTest::currentDataTag())).arg(i).remove(u' ');
            ids.append(id);
            if (i != failing_entry)
                serve_song(id);
        }
        server_.serve("/home", {.body = home_page_html(ids)});

        RecordingWindow window;
        DownloadList list;
        // A lambda, so that the same call can be run both inside and outside the exception check.
        // Its callback adds to the list only once run_posted() has run.
        const auto import = [&] {
            find_user_song(window.services(), window.report(), test_thread_task(),
                           server_.url("/home"), base(), [&](const Recording& r) { list.add(r); },
                           {});
        };
        if (failing_entry)
            QVERIFY_THROWS_EXCEPTION(Failure, import());
        else
            import();
        // Needed after a failure too: the rows read before it were posted already and still belong
        // in the list.
        window.run_posted();

        QCOMPARE(list.rowCount(), expected_rows);
        for (int i = 0; i < expected_rows; ++i) {
            QCOMPARE(list.rows()[i].number, i + 1);
            QCOMPARE(recording_name(list.rows()[i].recording), u"song "_s + ids[i] + u"-nick"_s);
        }
        // failing_entry counts from 1 and ids from 0, so this is the song after the failing one:
        // for 3 it is ids[3], the fourth. No request for it shows that the import stopped instead
        // of going on.
        if (failing_entry)
            QCOMPARE(server_.hits("/play?s=" + ids[failing_entry].toUtf8()), 0);
        // The import shows no box of its own for a failed page. The exception is all the caller
        // gets, and telling the user is left to it.
        QVERIFY(window.boxes.isEmpty());
        QVERIFY(window.statuses.isEmpty());
    }

    // An empty link is answered with a box and no exception, unlike add_list, which passes over an
    // empty address in silence.
    void home_page_import_of_an_empty_link_asks_for_one() {
        RecordingWindow window;
        find_user_song(window.services(), window.report(), test_thread_task(), QString(), base(),
                       [](const Recording&) {}, {});
        QCOMPARE(window.boxes,
                 (QList<std::pair<QString, QString>>{{u"操作错误"_s, u"请输入链接"_s}}));
    }

    // The first entry is added, the second has no share id and ends the import, and the third is
    // not reached although its page is served. Hence one call of the callback, not two.
    void home_page_entry_without_share_id_stops_the_import() {
        serve_song(u"k1"_s);
        server_.serve("/home-bad",
                      {.body =
                           "<script>window.__DATA__ = {\"data\":{\"ugclist\":"
                           "[{\"shareid\":\"k1\"},{\"title\":\"no id\"},{\"shareid\":\"k1\"}]}};"
                           "</script>"});
        RecordingWindow window;
        int added = 0;
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 find_user_song(window.services(), window.report(),
                                                test_thread_task(), server_.url("/home-bad"),
                                                base(), [&](const Recording&) { ++added; }, {}));
        window.run_posted();
        QCOMPARE(added, 1);
    }

    // The statuses are recorded as the run goes, without run_posted(): one before each row,
    // counted against the number of rows, and a closing one. The row's kind gives the extension,
    // so b2 becomes .mp4 though its body is made like the others, and the bytes are saved as they
    // came.
    void batch_download_counts_the_rows() {
        QTemporaryDir folder;
        QList<Recording> recordings;
        for (const QString& id : {u"b1"_s, u"b2"_s, u"b3"_s}) {
            server_.serve("/media/" + id.toUtf8(),
                          {.body = after_id3_tag("body of " + id.toUtf8())});
            recordings.append(recording(server_.url("/media/" + id.toUtf8()), id,
                                        id == u"b2"_s ? MediaKind::video : MediaKind::audio));
        }
        RecordingWindow window;
        window.folder = folder.path();
        run_batch(window, rows_of(recordings), {});

        QCOMPARE(window.statuses, (QStringList{u"状态：下载中：(1/3)"_s, u"状态：下载中：(2/3)"_s,
                                               u"状态：下载中：(3/3)"_s, u"状态：下载完成"_s}));
        QVERIFY(window.boxes.isEmpty());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 (QStringList{u"b1-nick.m4a"_s, u"b2-nick.mp4"_s, u"b3-nick.m4a"_s}));
        QCOMPARE(file_bytes(folder.filePath(u"b2-nick.mp4"_s)), after_id3_tag("body of b2"));
    }

    // An answer with an error status concerns that one recording, and the run goes on past it. A
    // connection that breaks off, or an address that cannot be fetched at all, ends the run with a
    // Failure.
    void batch_download_skips_or_ends_at_a_failing_row_data() {
        QTest::addColumn<QString>("failing_link"); // the second of five rows
        QTest::addColumn<bool>("ends");            // the run ends there; else it skips the row
        QTest::newRow("error status") << u"/media/expired"_s << false;
        QTest::newRow("server error") << u"/media/broken"_s << false;
        QTest::newRow("connection closed") << u"/media/closed"_s << true;
        QTest::newRow("empty link") << QString() << true;
        QTest::newRow("not a web address") << u"file:///etc/hostname"_s << true;
    }
    void batch_download_skips_or_ends_at_a_failing_row() {
        QFETCH(QString, failing_link);
        QFETCH(bool, ends);
        server_.serve("/media/expired", {.status = 404, .body = "<html>expired</html>"});
        server_.serve("/media/broken", {.status = 500, .body = "<html>broken</html>"});
        server_.serve("/media/closed", {.behaviour = Behaviour::close_before_headers});
        server_.serve("/media/ok", {.body = after_id3_tag("fine")});
        QTemporaryDir folder;
        QList<Recording> recordings;
        for (int i = 1; i <= 5; ++i) {
            // The other four rows share one link but have names of their own, r1 to r5, so each
            // gets a file and a missing one can be told by its name.
            const QString link = i == 2 ? failing_link : server_.url("/media/ok");
            // Only a link that starts with '/' is a path on the server. The empty one and the
            // file: address go in as they are, since they are what the run has to refuse.
            recordings.append(recording(link.startsWith(u'/') ? server_.url(link.toUtf8()) : link,
                                        u"r"_s + QString::number(i)));
        }
        RecordingWindow window;
        window.folder = folder.path();
        const auto kind = failure_kind([&] { run_batch(window, rows_of(recordings), {}); });

        // Hidden entries are listed as well, so a temporary file that the failed row left behind
        // would show in the comparison.
        const QStringList entries =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The last status is still that of row 2, so the closing one was not shown. The file of
        // row 1 was finished before the failure and stays.
        if (ends) {
            QVERIFY(kind.has_value());
            QCOMPARE(window.statuses.last(), u"状态：下载中：(2/5)"_s);
            QCOMPARE(entries, QStringList{u"r1-nick.m4a"_s});
            return;
        }
        QVERIFY(!kind.has_value());
        QCOMPARE(window.statuses, (QStringList{u"状态：下载中：(1/5)"_s, u"状态：下载中：(2/5)"_s,
                                               u"状态：下载中：(3/5)"_s, u"状态：下载中：(4/5)"_s,
                                               u"状态：下载中：(5/5)"_s, u"状态：下载完成"_s}));
        QCOMPARE(entries, (QStringList{u"r1-nick.m4a"_s, u"r3-nick.m4a"_s, u"r4-nick.m4a"_s,
                                       u"r5-nick.m4a"_s}));
        // One of five rows failed, so the closing line counts 4 saved and 1 failed. The count of
        // the statuses above still ran to 5, as a skipped row keeps its place in it.
        QCOMPARE(window.activity.last().whole(), u"已保存 4 首，1 首失败"_s);
        QCOMPARE(window.activity.last().folder, folder.path());
        QVERIFY(window.boxes.isEmpty());
    }

    void batch_run_marks_its_rows() {
        server_.serve("/media/m1", {.body = after_id3_tag("one")});
        server_.serve("/media/m2", {.status = 404, .body = "<html>expired</html>"});
        server_.serve("/media/m3", {.body = after_id3_tag("three")});
        DownloadList list;
        for (const char* id : {"m1", "m2", "m3"})
            list.add(recording(server_.url("/media/"_ba + id), QString::fromLatin1(id)));
        QTemporaryDir folder;
        RecordingWindow window;
        window.folder = folder.path();
        // arg() fills the lowest marker that is left, so the state takes %1 here and %2 waits for
        // the file's path in the comparisons below.
        const QString saved = u"%1 已保存：%2"_s.arg(int(RowState::saved));
        // An unmarked number cell's tooltip is its number.
        const auto unmarked = [](int number) {
            return QString::number(int(RowState::none)) + u' ' + QString::number(number);
        };

        run_batch(window, list.rows(), {}, &list);
        QCOMPARE(marks(list),
                 (QStringList{unmarked(1), unmarked(2), unmarked(3)})); // UI thread only
        window.run_posted();
        QCOMPARE(
            marks(list),
            (QStringList{saved.arg(QDir::toNativeSeparators(folder.filePath(u"m1-nick.m4a"_s))),
                         u"%1 失败：录音地址返回 404，链接可能已过期"_s.arg(int(RowState::failed)),
                         saved.arg(QDir::toNativeSeparators(folder.filePath(u"m3-nick.m4a"_s)))}));

        // A run over the last two rows that ends at the first of them: the rows it covers lose
        // what the run before said of them; the row it leaves out keeps its mark.
        server_.serve("/media/m2", {.behaviour = Behaviour::close_before_headers});
        const QStringList before = marks(list);
        // mid(1) passes on the rows numbered 2 and 3, so marks have to find their rows by number:
        // taken as positions in the rows of this run, they would land on the wrong ones.
        // failure_kind catches the Failure that ends the run.
        failure_kind([&] { run_batch(window, list.rows().mid(1), {}, &list); });
        window.run_posted();
        QCOMPARE(marks(list),
                 (QStringList{before[0],
                              u"%1 失败：无法连接录音地址，请检查网络"_s.arg(int(RowState::failed)),
                              unmarked(3)}));
        // Position 1 is the row numbered 2. A run may still send marks for a row deleted in the
        // meantime; the mark for 2 must neither fail nor land on number 3, which has moved up into
        // its place.
        list.remove({1});
        list.mark(2, {.state = RowState::saving});
        QCOMPARE(marks(list),
                 (QStringList{before[0], unmarked(3)})); // a deleted row is passed over
        list.mark(3, {.state = RowState::saving});
        QCOMPARE(marks(list).last(), QString::number(int(RowState::saving)) + u" 正在下载"_s);
    }

    // A page can make a value millions of characters long; the view gets a thousand of them,
    // the row keeps the whole.
    void a_long_value_is_cut_for_the_view() {
        const QString huge(5'000'000, u'x');
        DownloadList list;
        list.add(recording(u"https://m/"_s + huge, huge));
        for (const int column : {1, 2}) {
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                const QString shown = list.data(list.index(0, column), role).toString();
                // Equal to the limit, not merely below it: the cut keeps as much as is allowed,
                // for the link and the song column, in the cell and in its tooltip.
                QCOMPARE(shown.size(), shown_characters);
            }
        }
        QCOMPARE(list.rows()[0].recording.song_name.size(), huge.size());
        QCOMPARE(list.rows()[0].recording.address.size(), huge.size() + 10);
    }

    void batch_download_of_the_same_name_data() {
        // Each row is the song of a recording named "<song>-nick" whose body is its link's path.
        QTest::addColumn<QStringList>("links");
        // links[i] and songs[i] belong to the same row, so both lists must have the same length.
        // Two equal links mean one address, and so one and the same recording.
        QTest::addColumn<QStringList>("songs");
        QTest::addColumn<QStringList>("expected"); // "<file name>=<body>", by file name

        QTest::newRow("the same link twice: one file")
            << QStringList{u"a"_s, u"a"_s} << QStringList{u"s"_s, u"s"_s}
            << QStringList{u"s-nick.m4a=a"_s};
        QTest::newRow("two links, one name: numbered")
            << QStringList{u"a"_s, u"b"_s} << QStringList{u"s"_s, u"s"_s}
            << QStringList{u"s-nick (2).m4a=b"_s, u"s-nick.m4a=a"_s};
        QTest::newRow("five links, one name")
            << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s} << QStringList(5, u"s"_s)
            << QStringList{u"s-nick (2).m4a=b"_s, u"s-nick (3).m4a=c"_s, u"s-nick (4).m4a=d"_s,
                           u"s-nick (5).m4a=e"_s, u"s-nick.m4a=a"_s};
        // The first a takes the plain name and b takes (2). The second b finds its own copy in (2)
        // and the last a finds its own under the plain name, so four rows leave two files and no
        // (3).
        QTest::newRow("a link again replaces its own copy")
            << QStringList{u"a"_s, u"b"_s, u"b"_s, u"a"_s} << QStringList(4, u"s"_s)
            << QStringList{u"s-nick (2).m4a=b"_s, u"s-nick.m4a=a"_s};
    }
    void batch_download_of_the_same_name() {
        QFETCH(QStringList, links);
        QFETCH(QStringList, songs);
        QFETCH(QStringList, expected);

        QList<Recording> recordings;
        for (qsizetype i = 0; i < links.size(); ++i) {
            // Table rows share the server, but a link letter has the same path and body in all of
            // them, so serving it again changes nothing.
            const QByteArray path = "/media/same-" + links[i].toUtf8();
            server_.serve(path, {.body = after_id3_tag(links[i].toUtf8())});
            recordings.append(recording(server_.url(path), songs[i]));
        }
        QTemporaryDir folder;
        // A file of the first row's recording from an earlier run, without a mark, is known by its
        // bytes and replaced, not numbered around.
        QVERIFY(
            write_file(folder.filePath(u"s-nick.m4a"_s), after_id3_tag(links.first().toUtf8())));
        RecordingWindow window;
        window.folder = folder.path();
        run_batch(window, rows_of(recordings), {});

        // Each file's body after its tag.
        const qsizetype tag = after_id3_tag({}).size();
        QStringList files;
        for (const QString& name : folder_entries(folder.path()))
            files.append(name + u'=' +
                         QString::fromUtf8(file_bytes(folder.filePath(name)).sliced(tag)));
        // Sorted by code unit, where the space in "s-nick (2).m4a" comes before the '.' in
        // "s-nick.m4a". The expected lists are written in that order, with the numbered files
        // first.
        files.sort();
        QCOMPARE(files, expected);
    }

    void batch_download_without_rows_or_folder() {
        RecordingWindow empty_list;
        // The empty list is noticed before the folder is asked for: there is a box, no chooser and
        // no status.
        run_batch(empty_list, {}, {});
        QCOMPARE(empty_list.boxes,
                 (QList<std::pair<QString, QString>>{{u"错误操作"_s, u"下载列表为空"_s}}));
        QVERIFY(empty_list.statuses.isEmpty());
        QCOMPARE(empty_list.choosers, 0);

        RecordingWindow cancelled;
        // No folder is set, which stands for a chooser closed without a choice. The address is not
        // served, and the hits at the end show that it was not asked for either. The closing
        // status appears all the same.
        run_batch(cancelled, rows_of({recording(server_.url("/media/never"))}), {});
        QCOMPARE(cancelled.choosers, 1);
        QCOMPARE(cancelled.statuses, QStringList{u"状态：下载完成"_s});
        QVERIFY(cancelled.boxes.isEmpty());
        QCOMPARE(server_.hits("/media/never"), 0);
    }
};

// The class is defined in this .cpp file, so the output of moc has to be included after it.
// Without that its meta-object, through which Qt Test finds the slots, would be undefined when
// linking.
TERVALO_TEST_GUILESS_MAIN(TestDownloadList)
#include "test_download_list.moc"
