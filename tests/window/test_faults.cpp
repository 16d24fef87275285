#include "app/activity.h"
#include "app/main_window.h"
#include "app/services.h"
#include "files.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "mounts.h"
#include "system/platform.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeView>

#include <chrono>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// The limits that a row meets its fault with. The limit that the row is about is short, so that
// its stalled or dripping transfer ends within the test, yet long beside any local answer that
// does come, however busy the machine: the other recordings of a batch meet it too. Every other
// limit is as shipped, so that it never ends a transfer first and tells another fault than the
// row's.
enum class Limits { shipped, short_stall, short_low_speed };

TransferSettings transfer_for(Limits limits) {
    // Raised for all, so that a page of 50 MB still reads.
    TransferSettings settings{.page_limit = 64 << 20};
    switch (limits) {
    case Limits::shipped:
        break;
    case Limits::short_stall:
        settings.stall_limit = 2s;
        break;
    case Limits::short_low_speed:
        settings.low_speed_bytes = 1024;
        settings.low_speed_window = 3s;
        break;
    }
    return settings;
}

// Room for reading a 50 MB page on an instrumented build on a busy machine, yet below the
// shipped low-speed window of 60 s: a task that ignored the window's low-speed rule would not end
// in time. One that ignored its stall limit says so itself: the reason names the limit's seconds.
constexpr int task_timeout_ms = 45'000;

const QByteArray earlier_recording = "an earlier recording of the same name";

// The reasons that the activity line gives, by the kind of failure.
const QString cut_off = QStringLiteral("下载不完整，连接中途断开");
const QString stalled = QStringLiteral("2 秒没有收到数据，已停止");
const QString unreachable = QStringLiteral("无法连接录音地址，请检查网络");
const QString insecure_redirect = QStringLiteral("链接跳转到了不加密的 http 地址，已拒绝");
const QString no_link = QStringLiteral("没有找到链接");
const QString too_slow = QStringLiteral("网速太慢，已停止");
const QString no_data = QStringLiteral("页面里没有找到录音信息，链接可能不是K歌分享链接");
const QString page_unreadable = QStringLiteral("无法读取分享页面，请检查链接和网络");
const QByteArray not_a_folder = "a regular file where the folder was";

QByteArray media_body(const QByteArray& id) {
    return after_id3_tag("audio of " + id);
}

Response html(const QByteArray& body) {
    return {.content_type = "text/html; charset=utf-8", .body = body};
}

// 50 MB of script statements, which fit inside a JSON string as well. Built once: each copy of
// 50 MB costs the tests time.
const QByteArray& fifty_megabytes() {
    static const QByteArray statements = QByteArray("x = 1; ").repeated((50 << 20) / 7);
    return statements;
}

// `before`, 50 MB and `after` on one line, in one copy.
Response around_fifty_megabytes(QByteArrayView before, QByteArrayView after) {
    QByteArray page;
    page.reserve(before.size() + fifty_megabytes().size() + after.size());
    page.append(before).append(fifty_megabytes()).append(after);
    return html(page);
}

// 50 MB on one line, then `data` behind a near miss of the marker: the search for the marker
// runs over the whole line, and a reader that took the near miss would go on with `data`.
Response huge_line_page(const QByteArray& data) {
    return around_fifty_megabytes("<html><script>",
                                  "window__DATA__ = " + data + ";</script></html>\n");
}

QByteArray text(const QJsonObject& data) {
    return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

QJsonObject song_data(const QString& playurl) {
    return {{u"detail"_s, QJsonObject{{u"playurl"_s, playurl},
                                      {u"playurl_video"_s, u""_s},
                                      {u"song_name"_s, u"song"_s}}},
            {u"shareNick"_s, u"nick"_s}};
}

QJsonObject with_detail(QJsonObject data, const QString& key, const QJsonValue& value) {
    QJsonObject detail = data[u"detail"_s].toObject();
    detail[key] = value;
    data[u"detail"_s] = detail;
    return data;
}

QJsonObject home_data(const QJsonValue& ugclist) {
    return {{u"data"_s, QJsonObject{{u"ugclist"_s, ugclist}}}};
}

// `data`, an object, with one more key holding arrays nested 10,000 deep.
QByteArray with_deep_nesting(const QByteArray& data) {
    return data.chopped(1) + ",\"deep\":" + QByteArray(10'000, '[') + QByteArray(10'000, ']') + '}';
}

// `page` and empty lines twice as long, so that the first half of it holds the whole page.
QByteArray with_long_tail(const QByteArray& page) {
    return page + QByteArray(2 * page.size(), '\n');
}

// Counts ticks of a UI thread timer that come while a task runs on a worker. A task that held
// the UI thread would let none through.
class Heartbeat {
public:
    explicit Heartbeat(const MainWindow& window) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &window] {
            if (running_workers(window) > 0)
                ++beats_while_working;
        });
        timer_.start(10);
    }

    int beats_while_working = 0;

private:
    QTimer timer_;
};

enum class FolderFault { replaced_by_file, deleted, read_only };

// Whether the fault could be made: Windows keeps a folder that is open somewhere from going.
bool break_folder(const QString& folder, FolderFault fault) {
    switch (fault) {
    case FolderFault::replaced_by_file:
        return QDir(folder).removeRecursively() && write_file(folder, not_a_folder);
    case FolderFault::deleted:
        return QDir(folder).removeRecursively();
    case FolderFault::read_only:
        return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    return false;
}

// Whether this process is kept out of a read-only folder; root is not.
bool read_only_folders_hold() {
    QTemporaryDir probe;
    break_folder(probe.path(), FolderFault::read_only);
    QFile file(probe.filePath(u"probe"_s));
    const bool held = !file.open(QIODevice::WriteOnly);
    file.remove();
    QFile::setPermissions(probe.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return held;
}

} // namespace

// Faults of the network, the pages, the chosen folder and the file names, met through the
// window's buttons. Each ends its task without a word to the user, leaves no file behind nor
// destroys one, and leaves the window ready for the next task.
class TestFaults : public QObject {
    Q_OBJECT

    TestServer server_;
    TestServer https_server_{Tls::trusted};
    QTemporaryDir elsewhere_; // a readable local file that no download may copy
    std::unique_ptr<WindowUnderTest> ui_;
    MainWindow* window_ = nullptr;
    QString chosen_; // what the chooser gives; its parent holds nothing else

    QString local_file() const { return elsewhere_.filePath(u"local.m4a"_s); }

    QString serve_media(const QByteArray& id) {
        server_.serve("/media/" + id, {.body = media_body(id)});
        return server_.url("/media/" + id);
    }

    // Serves the song page /play?s=<id> of a recording at `media` and returns its address.
    QString serve_song(const QByteArray& id, const QString& media, const QString& song = {},
                       const QString& nick = u"nick"_s) {
        server_.serve(
            "/play?s=" + id,
            html(song_page_html(media, {}, song.isEmpty() ? QString::fromUtf8(id) : song, nick)));
        return server_.url("/play?s=" + id);
    }

    // `pattern` with "SERVER" and "HTTPS" standing for the bases of the two servers and
    // "LOCAL_FILE" for the path of a readable local file.
    QString resolve(QString pattern) const {
        return pattern.replace(u"SERVER"_s, server_.base())
            .replace(u"HTTPS"_s, https_server_.base())
            .replace(u"LOCAL_FILE"_s, local_file());
    }

    // The tasks that start from now on meet `limits`: each takes the window's as it starts.
    void meet_with(Limits limits) { window_->settings.transfer = transfer_for(limits); }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void wait_for_tasks() {
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(*ui_->window), std::size_t(0), task_timeout_ms);
    }

    // Pastes `link` into the single-link box and clicks "解析下载".
    void download_single(const QString& link) {
        WindowUnderTest::paste(window_->input_url, link);
        click(window_->start_button);
    }

    QStringList beside_chosen() const { return folder_entries(ui_->folder.path()); }

    // The activity line tells a failure: in red, the whole text in its tooltip, no folder link.
    void activity_says(const QString& text) {
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->toolTip(), text, task_timeout_ms);
        QVERIFY(window_->activity_label->styleSheet().contains(failure_red));
        QVERIFY(window_->open_folder_button->isHidden());
    }

    // A good single-link download into a fresh folder, right after a fault, under the shipped
    // limits: a row's short one is for its fault alone.
    void good_download_works() {
        meet_with(Limits::shipped);
        const QString folder = ui_->folder.filePath(u"after"_s);
        QVERIFY(QDir().mkdir(folder));
        ui_->dialogs.folder = folder;
        ui_->dialogs.after_choosing = nullptr;
        const qsizetype boxes = ui_->dialogs.boxes.size();
        window_->input_url->clear();
        download_single(serve_song("good", serve_media("good")));
        QTRY_COMPARE_WITH_TIMEOUT(ui_->dialogs.boxes.size(), boxes + 1, task_timeout_ms);
        QCOMPARE(ui_->dialogs.boxes.last().title, u"解析成功"_s);
        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        QCOMPARE(folder_entries(folder), QStringList{u"good-nick.m4a"_s});
        QCOMPARE(file_bytes(folder + u"/good-nick.m4a"_s), media_body("good"));
    }

    // A good list addition right after a fault, under the shipped limits.
    void good_addition_works() {
        meet_with(Limits::shipped);
        window_->input_url->clear();
        ui_->add_from_link(serve_song("good", serve_media("good")));
        QCOMPARE(recording_name(window_->list->rows().last().recording), u"good-nick"_s);
        QVERIFY(window_->input_url->toPlainText().isEmpty());
    }

    // Where a song page sends the download; placeholders as resolve() fills them.
    static void media_fault_rows() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<bool>("lasting");   // the task runs until a limit or the page ends it
        QTest::addColumn<QString>("reason"); // what the activity line gives as the reason

        const Limits shipped = Limits::shipped;
        QTest::newRow("reset half-way through the body")
            << u"SERVER/media/reset"_s << shipped << false << cut_off;
        QTest::newRow("silent after accepting")
            << u"SERVER/media/stall"_s << Limits::short_stall << true << stalled;
        QTest::newRow("silent half-way through the body")
            << u"SERVER/media/stall-midway"_s << Limits::short_stall << true << stalled;
        QTest::newRow("closed before the headers")
            << u"SERVER/media/closed"_s << shipped << false << unreachable;
        QTest::newRow("redirect loop") << u"SERVER/media/loop"_s << shipped << false << unreachable;
        QTest::newRow("redirect from https to http")
            << u"HTTPS/media/to-http"_s << shipped << false << insecure_redirect;
        // One row of the addresses that are not web addresses, all of which test_share_page
        // holds: the check is on the window's path.
        QTest::newRow("file: of a readable file")
            << u"file://LOCAL_FILE"_s << shipped << false << no_link;
        QTest::newRow("one byte every 100 ms")
            << u"SERVER/media/drip"_s << Limits::short_low_speed << true << too_slow;
        QTest::newRow("206 to a request for the whole")
            << u"SERVER/media/partial"_s << shipped << false << cut_off;
        QTest::newRow("two Content-Length values")
            << u"SERVER/media/two-lengths"_s << shipped << false << cut_off;
        QTest::newRow("M4A cut off, no length")
            << u"SERVER/media/cut-m4a"_s << shipped << false << cut_off;
    }

    static void name_rows() {
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("file_name"); // empty when no file name may be that long

        // Windows' rules also replace the dots that end the name before its extension.
        QTest::newRow("parent folders and separators")
            << u"../.."_s << u"..\\.."_s
            << (native_file_name_rules() == FileNameRules::windows ? u".._..-..___.m4a"_s
                                                                   : u".._..-.._...m4a"_s);
        QTest::newRow("emoji") << u"🎤晴天"_s << u"小雨🌧"_s << u"🎤晴天-小雨🌧.m4a"_s;
        // 248 bytes with the extension, so that the temporary file's name fits too.
        QTest::newRow("300 characters: the song is shortened")
            << QString(150, u'a') << QString(150, u'b')
            << QString(93, u'a') + u'-' + QString(150, u'b') + u".m4a"_s;
        QTest::newRow("NUL before a made-up extension")
            << u"new.sh\u0000x"_s << u"nick"_s << u"new.sh_x-nick.m4a"_s;
        QTest::newRow("tab and DEL") << u"a\tb\u007f"_s << u"nick"_s << u"a_b_-nick.m4a"_s;
    }

    // Song pages that cannot be read. Each names the bait as its recording, where the data
    // shows through, so a reader that took it would go on to fetch the bait.
    void song_page_fault_rows() {
        QTest::addColumn<Response>("page");
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<bool>("lasting");
        QTest::addColumn<QString>("reason");

        const Limits shipped = Limits::shipped;
        const QJsonObject data = song_data(server_.url("/media/bait"));
        QJsonObject no_nick = data;
        no_nick[u"shareNick"_s] = QJsonValue::Null;
        QTest::newRow("50 MB on one line, no marker")
            << huge_line_page(text(data)) << shipped << true << no_data;
        QTest::newRow("data is a JSON array")
            << html(page_with_data('[' + text(data) + ']')) << shipped << false << no_data;
        QTest::newRow("data nested 10,000 deep")
            << html(page_with_data(with_deep_nesting(text(data)))) << shipped << false << no_data;
        QTest::newRow("song_name is a number")
            << html(page_with_data(text(with_detail(data, u"song_name"_s, 7)))) << shipped << false
            << no_data;
        QTest::newRow("shareNick is null")
            << html(page_with_data(text(no_nick))) << shipped << false << no_data;
        QTest::newRow("playurl is an object")
            << html(page_with_data(text(with_detail(
                   data, u"playurl"_s, QJsonObject{{u"url"_s, server_.url("/media/bait")}}))))
            << shipped << false << no_data;
        QTest::newRow("reset half-way, the data in the first half")
            << Response{.body = with_long_tail(page_with_data(text(data))),
                        .behaviour = Behaviour::reset_midway}
            << shipped << false << cut_off;
        QTest::newRow("silent after accepting")
            << Response{.behaviour = Behaviour::stall} << Limits::short_stall << true << stalled;
        QTest::newRow("closed before the headers")
            << Response{.behaviour = Behaviour::close_before_headers} << shipped << false
            << page_unreadable;
        page_without_end_rows(page_with_data(text(data)));
    }

    // Pages that would take for ever or fill the memory; the data shows through at once.
    static void page_without_end_rows(const QByteArray& page) {
        QTest::newRow("a page that never ends")
            << Response{.content_type = "text/html",
                        .body = page + QByteArray("<p>and so on</p>\n").repeated(4096),
                        .behaviour = Behaviour::endless}
            << Limits::shipped << false << page_unreadable;
        QTest::newRow("one byte every 100 ms")
            << Response{.body = page, .behaviour = Behaviour::paced, .pace_interval = 100ms}
            << Limits::short_low_speed << true << too_slow;
    }

    // Home pages that cannot be read. Each lists the bait's song page where the data shows
    // through.
    static void home_page_fault_rows() {
        QTest::addColumn<Response>("page");
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<bool>("lasting");
        QTest::addColumn<QString>("reason");

        const Limits shipped = Limits::shipped;
        const QJsonObject data = home_data(QJsonArray{QJsonObject{{u"shareid"_s, u"bait"_s}}});
        QTest::newRow("50 MB on one line, no marker")
            << huge_line_page(text(data)) << shipped << true << no_data;
        QTest::newRow("data is a JSON array")
            << html(page_with_data('[' + text(data) + ']')) << shipped << false << no_data;
        QTest::newRow("data nested 10,000 deep")
            << html(page_with_data(with_deep_nesting(text(data)))) << shipped << false << no_data;
        QTest::newRow("ugclist is an object")
            << html(page_with_data(
                   text(home_data(QJsonObject{{u"0"_s, QJsonObject{{u"shareid"_s, u"bait"_s}}}}))))
            << shipped << false << no_data;
        QTest::newRow("shareid is null")
            << html(page_with_data(
                   text(home_data(QJsonArray{QJsonObject{{u"shareid"_s, QJsonValue::Null}}}))))
            << shipped << false << no_data;
        QTest::newRow("shareid is an object")
            << html(page_with_data(text(home_data(
                   QJsonArray{QJsonObject{{u"shareid"_s, QJsonObject{{u"id"_s, u"bait"_s}}}}}))))
            << shipped << false << no_data;
        QTest::newRow("silent after accepting")
            << Response{.behaviour = Behaviour::stall} << Limits::short_stall << true << stalled;
        page_without_end_rows(page_with_data(text(data)));
    }

private slots:
    void initTestCase() {
        prepare_window_tests();
        QVERIFY(elsewhere_.isValid());
        QVERIFY(write_file(local_file(), "a local file"));

        const QByteArray long_body = after_id3_tag(QByteArray("audio ").repeated(300'000));
        server_.serve("/media/reset", {.body = long_body, .behaviour = Behaviour::reset_midway});
        server_.serve("/media/stall", {.behaviour = Behaviour::stall});
        server_.serve("/media/stall-midway",
                      {.body = long_body, .behaviour = Behaviour::stall_midway});
        server_.serve("/media/closed", {.behaviour = Behaviour::close_before_headers});
        server_.serve("/media/loop", {.status = 302, .headers = {{"Location", "/media/loop"}}});
        server_.serve("/media/bait", {.body = after_id3_tag("bait")});
        server_.serve("/media/drip",
                      {.body = long_body, .behaviour = Behaviour::paced, .pace_interval = 100ms});
        server_.serve("/media/partial", {.status = 206, .body = long_body});
        server_.serve("/media/two-lengths",
                      {.headers = {{"Content-Length", "10"}}, .body = long_body});
        server_.serve("/media/cut-m4a",
                      {.body = QByteArray::fromHex("0000000c") + "ftypM4A " +
                               QByteArray::fromHex("01000000") + "mdat" + long_body,
                       .send_length = false});
        https_server_.serve(
            "/media/to-http",
            {.status = 302, .headers = {{"Location", server_.url("/media/bait").toUtf8()}}});
        serve_song("bait", server_.url("/media/bait"));
    }

    void init() {
        ui_ = std::make_unique<WindowUnderTest>(server_.base(), transfer_for(Limits::shipped));
        window_ = ui_->window.get();
        chosen_ = ui_->folder.filePath(u"chosen"_s);
        QVERIFY(QDir().mkdir(chosen_));
        ui_->dialogs.folder = chosen_;
    }

    void cleanup() {
        QVERIFY(stop_workers(*ui_->window, std::chrono::milliseconds(patient_ms)));
        ui_.reset();
    }

    void single_download_media_fault_data() { media_fault_rows(); }
    void single_download_media_fault() {
        QFETCH(QString, address);
        QFETCH(Limits, limits);
        QFETCH(bool, lasting);
        QFETCH(QString, reason);
        meet_with(limits);
        if (address.startsWith(u"HTTPS"_s))
            SKIP_WITHOUT_TLS_SERVER();
        const QString file = chosen_ + u"/song-nick.m4a"_s;
        QVERIFY(write_file(file, earlier_recording));
        const QString link = serve_song("song", resolve(address));

        Heartbeat heartbeat(*ui_->window);
        download_single(link);
        wait_for_tasks();

        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：下载中"_s);
        QCOMPARE(folder_entries(chosen_), QStringList{u"song-nick.m4a"_s});
        QCOMPARE(file_bytes(file), earlier_recording);
        QCOMPARE(beside_chosen(), QStringList{u"chosen"_s});
        QCOMPARE(server_.hits("/media/bait"), 0);
        if (lasting)
            QVERIFY(heartbeat.beats_while_working > 0);
        activity_says(u"下载失败："_s + reason);
        good_download_works();
    }

    void batch_download_media_fault_data() { media_fault_rows(); }
    void batch_download_media_fault() {
        QFETCH(QString, address);
        QFETCH(Limits, limits);
        QFETCH(bool, lasting);
        QFETCH(QString, reason);
        meet_with(limits);
        if (address.startsWith(u"HTTPS"_s))
            SKIP_WITHOUT_TLS_SERVER();
        ui_->add_from_link(serve_song("first", serve_media("first")));
        ui_->add_from_link(serve_song("song", resolve(address)));
        ui_->add_from_link(serve_song("last", serve_media("last")));
        const QString file = chosen_ + u"/song-nick.m4a"_s;
        QVERIFY(write_file(file, earlier_recording));

        Heartbeat heartbeat(*ui_->window);
        click(window_->download_all_button);
        wait_for_tasks();

        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：下载中：(2/3)"_s);
        QCOMPARE(folder_entries(chosen_), (QStringList{u"first-nick.m4a"_s, u"song-nick.m4a"_s}));
        QCOMPARE(file_bytes(chosen_ + u"/first-nick.m4a"_s), media_body("first"));
        QCOMPARE(file_bytes(file), earlier_recording);
        QCOMPARE(beside_chosen(), QStringList{u"chosen"_s});
        // The rows after it may have been fetched beside it, three at once: none left a file,
        // a temporary one included.
        QCOMPARE(server_.hits("/media/bait"), 0);
        if (lasting)
            QVERIFY(heartbeat.beats_while_working > 0);
        activity_says(u"第 2/3 首下载失败："_s + reason + u"。后面的 1 首没有下载"_s);
        good_download_works();
    }

    void folder_fault_data() {
        QTest::addColumn<bool>("batch"); // "全部下载" of two rows, else "解析下载"
        QTest::addColumn<FolderFault>("fault");
        QTest::addColumn<QStringList>("left_beside"); // what the folder's parent holds after

        for (const bool batch : {false, true}) {
            const auto row = [batch](const char* fault) -> QTestData& {
                return QTest::addRow("%s, %s", batch ? "batch" : "single", fault) << batch;
            };
            row("replaced by a regular file")
                << FolderFault::replaced_by_file << QStringList{u"chosen"_s};
            row("deleted") << FolderFault::deleted << QStringList();
            row("read-only") << FolderFault::read_only << QStringList{u"chosen"_s};
        }
    }
    void folder_fault() {
        QFETCH(bool, batch);
        QFETCH(FolderFault, fault);
        QFETCH(QStringList, left_beside);
        if (fault == FolderFault::read_only && !read_only_folders_hold())
            QSKIP("a read-only folder takes new files from this process: root on Linux; on Windows "
                  "the "
                  "read-only mark does not keep new files out of a folder");
        const auto writable_again = qScopeGuard([this] {
            QFile::setPermissions(chosen_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (batch) {
            ui_->add_from_link(serve_song("first", serve_media("first")));
            ui_->add_from_link(serve_song("second", serve_media("second")));
        }
        bool broken = false;
        ui_->dialogs.after_choosing = [&] { broken = break_folder(chosen_, fault); };

        if (batch)
            click(window_->download_all_button);
        else
            download_single(serve_song("song", serve_media("song")));
        wait_for_tasks();
        if (!broken)
            QSKIP("the chosen folder could not be removed: Windows (Wine here) keeps a folder "
                  "that is open somewhere");

        QCOMPARE(ui_->dialogs.choosers, 1);
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(),
                 batch ? u"状态：下载中：(1/2)"_s : u"状态：下载中"_s);
        QCOMPARE(beside_chosen(), left_beside);
        if (fault == FolderFault::replaced_by_file)
            QCOMPARE(file_bytes(chosen_), not_a_folder);
        if (fault == FolderFault::read_only)
            QCOMPARE(folder_entries(chosen_), QStringList());
        good_download_works();
    }

    // The (row, state) of every mark that a run gives the rows, but the clearing as it starts.
    QList<std::pair<int, RowState>> marks_as_shown() {
        auto marks = std::make_shared<QList<std::pair<int, RowState>>>();
        QObject::connect(window_->list, &QAbstractItemModel::dataChanged, window_->list,
                         [this, marks](const QModelIndex& cell) {
                             const auto state = RowState(cell.data(row_state_role).toInt());
                             if (state != RowState::none)
                                 marks->append({cell.row(), state});
                         });
        click(window_->download_all_button);
        wait_for_tasks();
        QCoreApplication::processEvents();
        return *marks;
    }

    // A row's file is synced and named while the next row is fetched, and a small row can be
    // fetched whole before the large one before it has its name: names still go by the rows'
    // order, and the rows are marked as one after another.
    void batch_names_go_in_row_order() {
        const QByteArray large = after_id3_tag(QByteArray("audio ").repeated(1'400'000));
        server_.serve("/media/large", {.body = large});
        ui_->add_from_link(serve_song("large", server_.url("/media/large"), u"same"_s));
        ui_->add_from_link(serve_song("small", serve_media("small"), u"same"_s));

        const auto marks = marks_as_shown();

        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        QCOMPARE(folder_entries(chosen_),
                 (QStringList{u"same-nick (2).m4a"_s, u"same-nick.m4a"_s}));
        QVERIFY(file_bytes(chosen_ + u"/same-nick.m4a"_s) == large);
        QCOMPARE(file_bytes(chosen_ + u"/same-nick (2).m4a"_s), media_body("small"));
        QCOMPARE(marks, (QList<std::pair<int, RowState>>{{0, RowState::saving},
                                                         {0, RowState::saved},
                                                         {1, RowState::saving},
                                                         {1, RowState::saved}}));
    }

    // A sync that fails (the disk full, as the drive takes the bytes) ends the run at its own
    // row: the row after it, already under way, leaves nothing and is never marked.
    void batch_row_whose_sync_fails() {
        const TestMount mount(FileSystem::ext4_failing_sync);
        TERVALO_REQUIRE_MOUNT(mount);
        const QString folder = mount.folder() + u"/out"_s;
        QVERIFY(QDir().mkdir(folder));
        ui_->dialogs.folder = folder;
        server_.serve("/media/large",
                      {.body = after_id3_tag(QByteArray("audio ").repeated(1'000'000))});
        ui_->add_from_link(serve_song("first", serve_media("first")));
        ui_->add_from_link(serve_song("large", server_.url("/media/large")));
        ui_->add_from_link(serve_song("next", serve_media("next")));
        ui_->add_from_link(serve_song("after", serve_media("after")));

        const auto marks = marks_as_shown();

        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：下载中：(2/4)"_s);
        QCOMPARE(folder_entries(folder), QStringList{u"first-nick.m4a"_s});
        QCOMPARE(file_bytes(folder + u"/first-nick.m4a"_s), media_body("first"));
        // The rows after it may have been fetched beside it, three at once: none left a file,
        // a temporary one included.
        activity_says(u"第 2/4 首下载失败：无法写入文件（磁盘已满、没有权限或文件夹已不在）。"
                      u"后面的 2 首没有下载"_s);
        QCOMPARE(marks, (QList<std::pair<int, RowState>>{{0, RowState::saving},
                                                         {0, RowState::saved},
                                                         {1, RowState::saving},
                                                         {1, RowState::failed}}));
        good_download_works();
    }

    // The chosen folder on a file system of 2 MiB, and a recording a little larger.
    void full_disk_data() {
        QTest::addColumn<bool>("batch"); // "全部下载" of two rows, else "解析下载"
        QTest::newRow("single") << false;
        QTest::newRow("batch") << true;
    }
    void full_disk() {
#ifndef Q_OS_LINUX
        QSKIP("mounts a small tmpfs, which only Linux has");
#else
        QFETCH(bool, batch);
        if (geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        const QByteArray mount_point = chosen_.toLocal8Bit();
        if (::mount("tmpfs", mount_point.constData(), "tmpfs", 0, "size=2m") != 0)
            QSKIP(qPrintable(u"this system does not let the tests mount a tmpfs: "_s +
                             qt_error_string()));
        const auto unmount = qScopeGuard([&] { ::umount2(mount_point.constData(), MNT_DETACH); });
        server_.serve("/media/big",
                      {.body = after_id3_tag(QByteArray("audio ").repeated(2'110'000 / 6))});
        const QString file = chosen_ + u"/big-nick.m4a"_s;
        QVERIFY(write_file(file, earlier_recording));
        if (batch) {
            ui_->add_from_link(serve_song("first", serve_media("first")));
            ui_->add_from_link(serve_song("big", server_.url("/media/big")));
            click(window_->download_all_button);
        } else {
            download_single(serve_song("big", server_.url("/media/big")));
        }
        wait_for_tasks();

        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(),
                 batch ? u"状态：下载中：(2/2)"_s : u"状态：下载中"_s);
        QCOMPARE(folder_entries(chosen_),
                 batch ? (QStringList{u"big-nick.m4a"_s, u"first-nick.m4a"_s})
                       : QStringList{u"big-nick.m4a"_s});
        QCOMPARE(file_bytes(file), earlier_recording);
        good_download_works();
#endif
    }

    void single_download_names_data() {
        name_rows();
    }
    void single_download_names() {
        QFETCH(QString, song);
        QFETCH(QString, nick);
        QFETCH(QString, file_name);

        download_single(serve_song("named", serve_media("named"), song, nick));
        wait_for_tasks();

        QCOMPARE(beside_chosen(), QStringList{u"chosen"_s});
        if (file_name.isEmpty()) {
            QVERIFY(ui_->dialogs.boxes.isEmpty());
            QCOMPARE(window_->download_label->text(), u"状态：下载中"_s);
            QCOMPARE(folder_entries(chosen_), QStringList());
            good_download_works();
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(ui_->dialogs.boxes.size(), 1, task_timeout_ms);
        QCOMPARE(ui_->dialogs.boxes[0].title, u"解析成功"_s);
        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        QCOMPARE(folder_entries(chosen_), QStringList{file_name});
        QCOMPARE(file_bytes(chosen_ + u'/' + file_name), media_body("named"));
    }

    void batch_download_names_data() {
        name_rows();
    }
    void batch_download_names() {
        QFETCH(QString, song);
        QFETCH(QString, nick);
        QFETCH(QString, file_name);
        ui_->add_from_link(serve_song("first", serve_media("first")));
        ui_->add_from_link(serve_song("named", serve_media("named"), song, nick));
        ui_->add_from_link(serve_song("last", serve_media("last")));

        click(window_->download_all_button);
        wait_for_tasks();

        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(beside_chosen(), QStringList{u"chosen"_s});
        if (file_name.isEmpty()) {
            QCOMPARE(window_->download_label->text(), u"状态：下载中：(2/3)"_s);
            QCOMPARE(folder_entries(chosen_), QStringList{u"first-nick.m4a"_s});
            good_download_works();
            return;
        }
        QCOMPARE(window_->download_label->text(), u"状态：下载完成"_s);
        QStringList saved{u"first-nick.m4a"_s, file_name, u"last-nick.m4a"_s};
        saved.sort();
        QCOMPARE(folder_entries(chosen_), saved);
        QCOMPARE(file_bytes(chosen_ + u'/' + file_name), media_body("named"));
    }

    void single_download_page_fault_data() {
        song_page_fault_rows();
    }
    void single_download_page_fault() {
        QFETCH(Response, page);
        QFETCH(Limits, limits);
        QFETCH(bool, lasting);
        QFETCH(QString, reason);
        meet_with(limits);
        server_.serve("/play?s=fault", page);

        Heartbeat heartbeat(*ui_->window);
        download_single(server_.url("/play?s=fault"));
        wait_for_tasks();

        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);
        QCOMPARE(folder_entries(chosen_), QStringList());
        QCOMPARE(beside_chosen(), QStringList{u"chosen"_s});
        QCOMPARE(server_.hits("/media/bait"), 0);
        if (lasting)
            QVERIFY(heartbeat.beats_while_working > 0);
        activity_says(u"下载失败："_s + reason);
        good_download_works();
    }

    void list_addition_page_fault_data() {
        song_page_fault_rows();
    }
    void list_addition_page_fault() {
        QFETCH(Response, page);
        QFETCH(Limits, limits);
        QFETCH(bool, lasting);
        QFETCH(QString, reason);
        meet_with(limits);
        server_.serve("/play?s=fault", page);
        const QString link = server_.url("/play?s=fault");

        Heartbeat heartbeat(*ui_->window);
        WindowUnderTest::paste(window_->input_url, link);
        click(window_->add_button);
        wait_for_tasks();

        QCOMPARE(window_->list->rowCount(), 0);
        QCOMPARE(window_->input_url->toPlainText(), link);
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);
        if (lasting)
            QVERIFY(heartbeat.beats_while_working > 0);
        activity_says(u"添加失败："_s + reason);
        good_addition_works();
    }

    // A page of a few megabytes that reads: the song's name is most of it. How the list cuts
    // such a name for the view is shown on the list itself; here it goes all the way through.
    void list_addition_of_a_long_name() {
        const QByteArray name = QByteArray("x = 1; ").repeated((4 << 20) / 7);
        server_.serve("/play?s=huge", html("<script>window.__DATA__ = {\"detail\":{\"playurl\":\"" +
                                           serve_media("huge").toUtf8() +
                                           "\",\"playurl_video\":\"\",\"song_name\":\"" + name +
                                           "\"},\"shareNick\":\"nick\"};</script>"));
        const QString link = server_.url("/play?s=huge");

        WindowUnderTest::paste(window_->input_url, link);
        click(window_->add_button);
        wait_for_tasks();
        QTRY_COMPARE_WITH_TIMEOUT(window_->list->rowCount(), 1, task_timeout_ms);
        // The table lays out what it shows of the row now, on the UI thread.
        window_->tree->viewport()->repaint();

        QCOMPARE(window_->list->data(window_->list->index(0, 2), Qt::DisplayRole).toString().size(),
                 shown_characters);
        const ListRow& row = window_->list->rows()[0];
        QCOMPARE(recording_name(row.recording).size(), name.size() + 5);
        // The activity line that tells of the row lays out no more of the name than the list.
        QTRY_VERIFY_WITH_TIMEOUT(
            window_->activity_label->toolTip().startsWith(u"已添加到列表：x = 1; "_s),
            task_timeout_ms);
        QCOMPARE(window_->activity_label->toolTip().size(),
                 u"已添加到列表："_s.size() + shown_characters);
        QCOMPARE(row.recording.nick, u"nick"_s);
        QCOMPARE(row.recording.address, server_.url("/media/huge"));
        QVERIFY(window_->input_url->toPlainText().isEmpty());
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        good_addition_works();
    }

    void home_import_page_fault_data() {
        home_page_fault_rows();
    }
    void home_import_page_fault() {
        QFETCH(Response, page);
        QFETCH(Limits, limits);
        QFETCH(bool, lasting);
        QFETCH(QString, reason);
        meet_with(limits);
        server_.serve("/home/fault", page);
        const QString link = server_.url("/home/fault");
        window_->input_url->setPlainText(u"typed meanwhile"_s);

        Heartbeat heartbeat(*ui_->window);
        WindowUnderTest::paste(window_->input_user_url, link);
        click(window_->start_user_button);
        wait_for_tasks();

        QCOMPARE(window_->list->rowCount(), 0);
        QCOMPARE(window_->input_user_url->toPlainText(), link);
        QCOMPARE(window_->input_url->toPlainText(), u"typed meanwhile"_s);
        QVERIFY(ui_->dialogs.boxes.isEmpty());
        QCOMPARE(window_->download_label->text(), u"状态：等待下载"_s);
        QCOMPARE(server_.hits("/play?s=bait"), 0);
        if (lasting)
            QVERIFY(heartbeat.beats_while_working > 0);
        // A bad entry fails after the home page itself was read.
        const bool at_entry = QByteArrayView(QTest::currentDataTag()).startsWith("shareid");
        activity_says((at_entry ? u"第 1 首读取失败："_s : u"读取主页失败："_s) + reason);
        good_addition_works();
    }
};

TERVALO_TEST_MAIN(TestFaults)
#include "test_faults.moc"
