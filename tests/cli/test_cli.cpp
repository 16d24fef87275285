// The console program as people and scripts run it: the built tervalo-cli in a process of its
// own, against the local test server, saving into temporary folders.
#include "cli_run.h"
#include "files.h"
#include "fixtures.h"
#include "mounts.h"
#include "system/origin_mark.h"
#include "test_main.h"
#include "test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// One entry of a home page: its song's name, and whether its audio is served (else a 404).
struct Entry {
    // Goes into the song's page as its name, and so into the expected file name, as in
    // "晴天-小雨.m4a".
    QString song;
    // True by default, so that a row writes {u"晴天"_s} for a recording that works and adds false
    // for one whose audio address is a 404.
    bool served = true;
};

} // namespace

// Test columns keep their values as QVariant, so the types that the rows hold are declared to the
// meta-type system here. The macro specializes a template of Qt's and has to stand at global
// scope, outside the anonymous namespace, ahead of the first addColumn() and QFETCH that use the
// type.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(tervalo::test::Response)
Q_DECLARE_METATYPE(QList<tervalo::test::Response>)

class TestCli : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test
    // itself: it fills the table for the slot of the same name without the ending, which then runs
    // once for each row. The two names have to change together.
    void get_data();
    void get();
    void get_goes_on_after_a_failure_data();
    void get_goes_on_after_a_failure();
    void get_into_a_shared_folder();
    void a_recording_whose_sync_fails_fails_alone_data();
    void a_recording_whose_sync_fails_fails_alone();
    void names_go_in_link_order_data();
    void names_go_in_link_order();
    void user_data();
    void user();
    void json_events_data();
    void json_events();
    void transfer_options_data();
    void transfer_options();
    void info_data();
    void info();
    void stop_request_data();
    void stop_request();
    void stop_while_the_name_server_never_answers();
    void usage_errors_data();
    void usage_errors();
    void help_and_version_data();
    void help_and_version();
    void quiet_data();
    void quiet();
    void batch_file_data();
    void batch_file();
    void output_folder_is_made();
    void retries_data();
    void retries();
    void control_characters_data();
    void control_characters();
    void page_cannot_forge_lines_data();
    void page_cannot_forge_lines();
    void jobs_save_what_one_job_saves_data();
    void jobs_save_what_one_job_saves();
    void stop_request_during_jobs_data();
    void stop_request_during_jobs();
    void jobs_keep_few_recordings_waiting();
    void no_overwrites_on_a_second_run_data();
    void no_overwrites_on_a_second_run();
    void an_error_answer_is_not_kept_as_the_recording();
    void broken_libcurl_fails_the_download();
    void output_closed_at_start();
    void reader_gone();
    void manual_page_tells_every_option();
};

// The argument is a template because the test server's address is known only when get() runs;
// get() puts the link in with arg().
void TestCli::get_data() {
    QTest::addColumn<QString>("argument"); // "%1" stands for the link
    QTest::addColumn<bool>("output_option");

    // With output_option the folder is given by -P; without it the program is started in the
    // folder and has to save into its current one.
    QTest::newRow("bare link, -o") << u"%1"_s << true;
    QTest::newRow("bare link, current folder") << u"%1"_s << false;
    // The link touches Chinese text on its left and a full-width bracket on its right with no
    // space between, so the program has to find where the address starts and ends by itself.
    QTest::newRow("share message")
        << u"我在全民K歌唱了《晴天》，快来听听吧！%1（来自@全民K歌）"_s << true;
    // The spaces are part of one argument, since the arguments travel as a list with no shell to
    // split them. The leading and trailing ones must not matter either.
    QTest::newRow("share message with spaces") << u"  快来听我唱的晴天 %1 全民K歌  "_s << false;
}

// Saves one recording and checks all that can be seen of it: the exit code, the folder's entries,
// the file's bytes and both output streams. The later tests lean on this one for the plain case
// and look at what differs.
void TestCli::get() {
    QFETCH(QString, argument);
    QFETCH(bool, output_option);

    TestServer server;
    const QByteArray body = m4a(1);
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(body));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QStringList arguments{u"get"_s};
    // In the other rows the folder reaches the program as its working folder, in the call of
    // run_cli() below.
    if (output_option)
        arguments << u"-P"_s << folder.path();
    arguments << argument.arg(link);
    const Run run = run_cli(arguments, output_option ? QString() : folder.path());

    EXPECT_EXIT(run, 0);
    // A file is named by the song, a hyphen and the singer; serve_song() serves its songs by 小雨.
    const QString name = u"晴天-小雨.m4a"_s;
    // The whole list of entries is compared, so a temporary file left beside the recording fails
    // the test as well.
    QCOMPARE(folder_entries(folder.path()), QStringList{name});
    QVERIFY(file_bytes(folder.filePath(name)) == body);
    // The path is told as the folder was given: under the temporary folder with -P, and as
    // "./晴天-小雨.m4a" without it, with backslashes on Windows.
    QCOMPARE(run.lines(), QStringList{u"已保存："_s +
                                      QDir::toNativeSeparators(
                                          (output_option ? folder.path() : u"."_s) + u'/' + name)});
    // A single link that succeeds gets no summary line; the summary is expected on standard error
    // where several links were given.
    QVERIFY2(run.err.isEmpty(), run.err);
}

// The failing place is counted from 0 and is also the id of the song, so that 1 means the second
// link, whose audio is at /rec/1.m4a.
void TestCli::get_goes_on_after_a_failure_data() {
    QTest::addColumn<int>("failing");       // which of the three links fails
    QTest::addColumn<bool>("page_missing"); // its song page is a 404, else its audio is
    QTest::addColumn<QString>("sentence");  // what the window says for that failure
    QTest::addColumn<QByteArray>("detail"); // and what the technical message names

    const QString page_status = u"分享页面返回 404"_s;
    const QString status = u"录音地址返回 404，链接可能已过期"_s;
    // serve_song() derives the audio's address from the id, which is how the technical message can
    // be foretold here.
    QTest::newRow("first audio 404") << 0 << false << status << QByteArray("/rec/0.m4a");
    QTest::newRow("middle audio 404") << 1 << false << status << QByteArray("/rec/1.m4a");
    QTest::newRow("last audio 404") << 2 << false << status << QByteArray("/rec/2.m4a");
    // The page that is asked for is "/play?s=1x", as the test adds an x to the link; "/play?s=1"
    // is the start of that, so the search for it in the message still succeeds.
    QTest::newRow("middle page 404") << 1 << true << page_status << QByteArray("/play?s=1");
}

// Three links of which one fails: the two others must still be saved, in their order, and the
// failure told for its own place. The results go to standard output and the failure with the
// summary to standard error, so that a script can read the one without the other.
void TestCli::get_goes_on_after_a_failure() {
    QFETCH(int, failing);
    QFETCH(bool, page_missing);
    QFETCH(QString, sentence);
    QFETCH(QByteArray, detail);

    TestServer server;
    const QStringList songs{u"一"_s, u"二"_s, u"三"_s};
    QStringList links;
    for (int k = 0; k < 3; ++k) {
        // When the page is to be missing the audio stays served, so that the failure can come from
        // the page alone. With failing 1 and page_missing false, k = 1 gives false and
        // serve_song() leaves the audio a 404.
        const bool served = k != failing || page_missing;
        links << serve_song(server, QString::number(k), songs[k],
                            served ? std::optional(audio(m4a(k))) : std::nullopt);
    }
    // Nothing is served at the changed address, so it answers 404, while the page made by
    // serve_song() stays where it was, unasked.
    if (page_missing)
        links[failing] = server.url("/play?s=" + QByteArray::number(failing) + "x");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Run run = run_cli(QStringList{u"get"_s, u"-P"_s, folder.path()} + links);

    // One failure is enough for exit code 1, though two recordings were saved.
    EXPECT_EXIT(run, 1);
    QStringList expected;
    for (int k = 0; k < 3; ++k) {
        const QString name = songs[k] + u"-小雨.m4a"_s;
        if (k == failing)
            continue;
        expected << name;
        // m4a() is called again for the expected bytes, which works because the same seed gives
        // the same file.
        QVERIFY(file_bytes(folder.filePath(name)) == m4a(k));
    }
    // The folder's entries come sorted by name and not in the order of the links: 一 (U+4E00), 三
    // (U+4E09), 二 (U+4E8C). The expected names are sorted to match.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(folder_entries(folder.path()), expected);

    // The results alone on standard output, in order; the failure and the summary apart.
    QStringList saved;
    // Here the order is that of the links, 一, 二, 三 without the failing one, so the sorted list
    // above cannot be used again.
    for (const QString& name : expected_in_order(songs, failing))
        saved << u"已保存："_s + QDir::toNativeSeparators(folder.filePath(name));
    QCOMPARE(run.lines(), saved);
    const QStringList errors = run.error_lines();
    // One line for the failure and one for the summary; a line of progress among them would fail
    // this.
    QCOMPARE(errors.size(), 2);
    // People count from 1: failing 0 is told as "[1/3]".
    QVERIFY2(errors[0].startsWith(u"[%1/3] 下载失败："_s.arg(failing + 1)), qPrintable(errors[0]));
    QVERIFY2(errors[0].contains(sentence), qPrintable(errors[0]));
    QVERIFY2(errors[0].contains(QString::fromUtf8(detail)), qPrintable(errors[0]));
    QCOMPARE(errors[1], u"已保存 2 首，失败 1 首"_s);
}

// Four runs into one folder whose wanted file name is already taken, first by a symbolic link and
// then by the program's own earlier files. Each run depends on what the one before left, so their
// order matters.
void TestCli::get_into_a_shared_folder() {
#ifndef Q_OS_UNIX
    QSKIP("plants a symbolic link the POSIX way");
#else
    // Someone who can write to the folder plants a link at the name the page will choose.
    QTemporaryDir folder;
    // The link's target lies outside the output folder, so it does not count among that folder's
    // entries.
    QTemporaryDir elsewhere;
    QVERIFY(folder.isValid() && elsewhere.isValid());
    const QString victim = elsewhere.filePath(u"victim"_s);
    QVERIFY(write_file(victim, "precious"));
    const QString name = u"晴天-小雨.m4a"_s;
    // QFile::link() takes the target first and the name of the new link second.
    QVERIFY(QFile::link(victim, folder.filePath(name)));
    TestServer server;
    // Three pages with the same song and singer but different links: all of them ask for the name
    // "晴天-小雨.m4a".
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    const QString retake = serve_song(server, u"b"_s, u"晴天"_s, audio(m4a(2)));
    // The audio address answers with HTML, as a network's login page would in place of the
    // recording.
    const QString portal = serve_song(
        server, u"c"_s, u"晴天"_s, Response{.content_type = "text/html", .body = "<p>Wi-Fi</p>"});
    const auto get = [&](const QString& link) {
        return run_cli({u"get"_s, u"-P"_s, folder.path(), link});
    };

    Run run = get(first);
    EXPECT_EXIT(run, 0);
    // Had the program opened the name for writing, the bytes would have gone through the link into
    // this file.
    QCOMPARE(file_bytes(victim), "precious");
    // The link itself has to be replaced by a regular file: comparing bytes alone would follow a
    // link and could not tell the two apart.
    QVERIFY(!QFileInfo(folder.filePath(name)).isSymLink());
    QVERIFY(file_bytes(folder.filePath(name)) == m4a(1));

    // A later take of the same song keeps the first; the first again replaces its own file.
    run = get(retake);
    EXPECT_EXIT(run, 0);
    QVERIFY2(run.out.contains(u"晴天-小雨 (2).m4a"_s.toUtf8()), run.out);
    // The same link a second time is the same recording, so the plain name is used again and no
    // "(3)" appears.
    run = get(first);
    EXPECT_EXIT(run, 0);
    // The numbered name sorts first, because the space after 小雨 (U+0020) comes before the full
    // stop (U+002E).
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"晴天-小雨 (2).m4a"_s, name}));
    QVERIFY(file_bytes(folder.filePath(name)) == m4a(1));
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨 (2).m4a"_s)) == m4a(2));

    // A captive portal's page is not saved as a recording.
    run = get(portal);
    EXPECT_EXIT(run, 1);
    QVERIFY2(run.err.contains(u"录音地址返回的不是录音文件"_s.toUtf8()), run.err);
    // The two recordings from before and nothing more: neither the HTML nor a temporary file.
    QCOMPARE(folder_entries(folder.path()).size(), 2);
#endif
}

// Each recording is synced and named while the next is fetched: a sync that fails is still the
// failure of its own recording, told for it, and the next one goes on and takes its own name.
void TestCli::a_recording_whose_sync_fails_fails_alone_data() {
    // Kept as text, because it is handed to -j as it is.
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one job") << u"1"_s;
    QTest::newRow("two jobs") << u"2"_s;
}

void TestCli::a_recording_whose_sync_fails_fails_alone() {
    QFETCH(QString, jobs);
    // The mount is declared first, so that it outlives everything in this test that uses its
    // folder; locals are destroyed in reverse order.
    const TestMount mount(FileSystem::ext4_failing_sync);
    TERVALO_REQUIRE_MOUNT(mount);
    // A folder of the test's own, because the root of an ext4 file system may hold lost+found,
    // which would show among the entries.
    const QString folder = mount.folder() + u"/out"_s;
    QVERIFY(QDir().mkdir(folder));
    // The second is too large for the room the syncs have; the third comes just after it.
    TestServer server;
    // The bodies' sizes do the work: about 20 000 bytes, then 6 000 000, then 1 000. They are kept
    // in a list because the files are compared with them again after the run.
    const QStringList songs{u"一"_s, u"二"_s, u"三"_s};
    const QList<QByteArray> bodies{m4a(0), m4a(1, 6'000'000), m4a(2, 1'000)};
    QStringList links;
    for (int k = 0; k < 3; ++k)
        links << serve_song(server, QString::number(k), songs[k], audio(bodies[k]));

    const Run run = run_cli(QStringList{u"get"_s, u"-j"_s, jobs, u"-P"_s, folder} + links);

    EXPECT_EXIT(run, 1);
    // The second leaves no file behind, whole or partial, and the third has the name of its own
    // song.
    QCOMPARE(folder_entries(folder), (QStringList{u"一-小雨.m4a"_s, u"三-小雨.m4a"_s}));
    QVERIFY(file_bytes(folder + u"/一-小雨.m4a"_s) == bodies[0]);
    QVERIFY(file_bytes(folder + u"/三-小雨.m4a"_s) == bodies[2]);
    QStringList saved;
    // The place 1 is left out, so the lines expected are those of 一 and then 三.
    for (const QString& name : expected_in_order(songs, 1))
        saved << u"已保存："_s + QDir::toNativeSeparators(folder + u'/' + name);
    QCOMPARE(run.lines(), saved);
    const QStringList errors = run.error_lines();
    QCOMPARE(errors.size(), 2);
    // The failure is numbered by its own link, 2 of 3, even if the sync fails while the third is
    // being fetched.
    QVERIFY2(errors[0].startsWith(u"[2/3] 下载失败：无法写入文件"_s), qPrintable(errors[0]));
    QCOMPARE(errors[1], u"已保存 2 首，失败 1 首"_s);
}

// A small recording fetched while a large one of the same name before it is still being synced
// takes the numbered name: names go by the order of the links, not by which transfer ends first.
void TestCli::names_go_in_link_order_data() {
    // One job is the plain order to compare with; with two, the small recording can be fetched
    // whole while the large one is still on its way.
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one job") << u"1"_s;
    QTest::newRow("two jobs") << u"2"_s;
}

// Two links want the same file name. Sizes of 8 000 000 and 1 000 bytes make the second transfer
// the quicker one, and the bytes under each name then show which recording got it.
void TestCli::names_go_in_link_order() {
    QFETCH(QString, jobs);
    TestServer server;
    const QByteArray large = m4a(1, 8'000'000);
    const QByteArray small = m4a(2, 1'000);
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(large));
    const QString second = serve_song(server, u"b"_s, u"晴天"_s, audio(small));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // JSON output lets the order of the events be checked below. That check is for one job alone,
    // as with two the second may start before the first is saved.
    const Run run =
        run_cli({u"get"_s, u"--json"_s, u"-j"_s, jobs, u"-P"_s, folder.path(), first, second});

    EXPECT_EXIT(run, 0);
    QCOMPARE(folder_entries(folder.path()),
             (QStringList{u"晴天-小雨 (2).m4a"_s, u"晴天-小雨.m4a"_s}));
    // The plain name holds the first link's recording and "(2)" the second's; names given by which
    // transfer ended first would swap the two.
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨.m4a"_s)) == large);
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨 (2).m4a"_s)) == small);
    // One job tells one recording after the other, as it always did.
    if (jobs == u"1"_s)
        QCOMPARE(run.event_names(),
                 (QStringList{u"started"_s, u"saved"_s, u"started"_s, u"saved"_s, u"finished"_s}));
}

// The two lists run side by side: files[k] is what entries[k] should be saved as, with an empty
// string where it should fail.
void TestCli::user_data() {
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QStringList>("files"); // the file of each entry; empty for a failed one
    QTest::addColumn<int>("exit_code");

    // The third entry has the first one's name, so it gets "(2)"; 稻香 between them changes nothing
    // in the count.
    QTest::newRow("a same-name pair")
        << QList<Entry>{{u"晴天"_s}, {u"稻香"_s}, {u"晴天"_s}}
        << QStringList{u"晴天-小雨.m4a"_s, u"稻香-小雨.m4a"_s, u"晴天-小雨 (2).m4a"_s} << 0;
    // The failure takes no file, but it still counts in the numbering of the others and makes the
    // exit code 1.
    QTest::newRow("a failure in the middle")
        << QList<Entry>{{u"晴天"_s}, {u"稻香"_s, false}, {u"七里香"_s}}
        << QStringList{u"晴天-小雨.m4a"_s, QString(), u"七里香-小雨.m4a"_s} << 1;
    // The name goes to the recording that is saved under it.
    QTest::newRow("a same-name pair, the first fails")
        << QList<Entry>{{u"晴天"_s, false}, {u"晴天"_s}}
        << QStringList{QString(), u"晴天-小雨.m4a"_s} << 1;
    // An empty home page is not an error: the exit code is 0, and user() expects a sentence on
    // standard error instead of a summary.
    QTest::newRow("no recordings") << QList<Entry>{} << QStringList{} << 0;
}

// Saves a whole home page. The index k ties everything together: it is the song's id on the
// server, the seed of its recording and its place in files, so a recording saved under another's
// name is found by its bytes.
void TestCli::user() {
    QFETCH(QList<Entry>, entries);
    QFETCH(QStringList, files);
    QFETCH(int, exit_code);

    TestServer server;
    QStringList ids;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        ids << QString::number(k);
        // The returned link is not needed here: the home page lists ids, and the program makes the
        // song pages' addresses from them.
        serve_song(server, ids.last(), entries[k].song,
                   entries[k].served ? std::optional(audio(m4a(quint32(k)))) : std::nullopt);
    }
    server.serve("/home?u=x", {.content_type = "text/html", .body = home_page_html(ids)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The base of those addresses is set to the test server, so that the songs of the list are
    // looked up there.
    const Run run = run_cli({u"user"_s, u"-P"_s, folder.path(), u"--song-page-base"_s,
                             server.base(), server.url("/home?u=x")});

    EXPECT_EXIT(run, exit_code);
    QStringList expected;
    for (qsizetype k = 0; k < files.size(); ++k) {
        if (files[k].isEmpty())
            continue;
        expected << files[k];
        QVERIFY2(file_bytes(folder.filePath(files[k])) == m4a(quint32(k)), qPrintable(files[k]));
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(folder_entries(folder.path()), expected);
    // One line for each saved one on standard output, in the page's order; one for each
    // failed one on standard error.
    if (entries.isEmpty()) {
        // Nothing was saved, so standard output, which carries the results, stays empty. The
        // checks of the summary do not apply and the test ends here.
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.error_lines(), QStringList{u"主页上没有作品"_s});
        return;
    }
    QStringList saved;
    QStringList failed;
    // Sorts the expected lines into the two streams, still in the page's order. The second of
    // three entries failing gives "[2/3] 下载失败：录音地址返回 404".
    for (qsizetype k = 0; k < files.size(); ++k) {
        if (files[k].isEmpty())
            failed << u"[%1/%2] 下载失败：录音地址返回 404"_s.arg(k + 1).arg(entries.size());
        else
            saved << u"已保存："_s + QDir::toNativeSeparators(folder.filePath(files[k]));
    }
    QCOMPARE(run.lines(), saved);
    const QStringList errors = run.error_lines();
    // The one more is the summary, which comes last and is there even when nothing failed.
    QCOMPARE(errors.size(), failed.size() + 1);
    for (qsizetype k = 0; k < failed.size(); ++k)
        QVERIFY2(errors[k].startsWith(failed[k]), qPrintable(errors[k]));
    QVERIFY2(errors.last().startsWith(u"已保存 %1 首"_s.arg(saved.size())),
             qPrintable(errors.last()));
}

// Both commands get the same two songs, one from links and one from a home page, and have to tell
// the very same events.
void TestCli::json_events_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("get") << u"get"_s;
    QTest::newRow("user") << u"user"_s;
}

// Checks the events that a script reads: one recording is saved, the next fails. Most are compared
// as whole objects, so a field added, dropped or renamed in them fails the test.
void TestCli::json_events() {
    QFETCH(QString, command);

    TestServer server;
    // Larger than the usual 20 000 bytes, to give the transfer some progress to tell of.
    const QByteArray body = m4a(7, 300'000);
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(body));
    const QString second = serve_song(server, u"b"_s, u"稻香"_s, std::nullopt);
    // The ids stand in the order of the two links, so that index 1 and index 2 mean the same songs
    // for both commands.
    server.serve("/home?u=x",
                 {.content_type = "text/html", .body = home_page_html({u"a"_s, u"b"_s})});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QStringList arguments{command, u"--json"_s, u"-P"_s, folder.path()};
    if (command == u"get"_s)
        arguments << first << second;
    else
        arguments << u"--song-page-base"_s << server.base() << server.url("/home?u=x");
    const Run run = run_cli(arguments);

    EXPECT_EXIT(run, 1);
    const QList<QJsonObject> events = run.events();
    // Checked ahead of the uses of last() and of the reverse search, which need at least one
    // event.
    QVERIFY2(!events.isEmpty(), run.out);
    // Progress is left out of event_names(), since how many such events come depends on the pace
    // of the transfer.
    QCOMPARE(run.event_names(),
             (QStringList{u"started"_s, u"saved"_s, u"started"_s, u"failed"_s, u"finished"_s}));

    // The first event of a name for one recording. When there is none it gives an empty object, so
    // that the comparison fails with a message instead of the test crashing.
    const auto find = [&](const QString& name, int index) {
        for (const QJsonObject& event : events)
            if (event[u"event"_s] == name && event[u"index"_s].toInt() == index)
                return event;
        return QJsonObject();
    };
    // The event gives the absolute path, so that a script need not know the folder the program ran
    // in.
    const QString path = QFileInfo(folder.filePath(u"晴天-小雨.m4a"_s)).absoluteFilePath();
    QCOMPARE(
        find(u"started"_s, 1),
        (QJsonObject{
            {u"event"_s, u"started"_s}, {u"index"_s, 1}, {u"count"_s, 2}, {u"link"_s, first}}));
    QCOMPARE(find(u"saved"_s, 1), (QJsonObject{{u"event"_s, u"saved"_s},
                                               {u"index"_s, 1},
                                               {u"path"_s, QDir::toNativeSeparators(path)},
                                               {u"size"_s, body.size()}}));
    QVERIFY(file_bytes(path) == body);
    // The last figure of a transfer is always told: the whole body.
    QCOMPARE(find(u"progress"_s, 1)[u"total"_s].toInteger(), body.size());
    // Searched from the end for the last progress told. The iterator is good to dereference:
    // without any progress event, find() above would have given a total of 0 and the test would
    // have ended there.
    const auto last_progress = std::find_if(events.crbegin(), events.crend(), [](const auto& e) {
        return e[u"event"_s] == u"progress"_s;
    });
    QCOMPARE((*last_progress)[u"received"_s].toInteger(), body.size());

    const QJsonObject failed = find(u"failed"_s, 2);
    QCOMPARE(failed[u"link"_s].toString(), second);
    // The kind is a fixed word for scripts to branch on, while the sentence is for people to read.
    QCOMPARE(failed[u"kind"_s].toString(), u"media_status"_s);
    QCOMPARE(failed[u"sentence"_s].toString(), u"录音地址返回 404，链接可能已过期"_s);
    QVERIFY2(failed[u"message"_s].toString().contains(u"/rec/b.m4a"_s),
             qPrintable(failed[u"message"_s].toString()));
    // The counts add up to the two links. "stopped" is false because the run came to its own end.
    QCOMPARE(events.last(), (QJsonObject{{u"event"_s, u"finished"_s},
                                         {u"saved"_s, 1},
                                         {u"skipped"_s, 0},
                                         {u"failed"_s, 1},
                                         {u"stopped"_s, false}}));
    // With --json the failure is told as an event, and nothing about it goes to standard error.
    QVERIFY2(run.err.isEmpty(), run.err);
}

// Each row tightens one limit and serves an answer that breaks it; the kind of the failure shows
// that the option was read and reached the transfer.
void TestCli::transfer_options_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Response>("media");
    QTest::addColumn<QString>("kind");

    const QByteArray body = m4a(3);
    // The body stops half-way and stays silent, which is given up after 0.3 s.
    QTest::newRow("--stall-limit")
        << QStringList{u"--stall-limit"_s, u"0.3"_s}
        << Response{.content_type = "audio/mp4", .body = body, .behaviour = Behaviour::stall_midway}
        << u"stalled"_s;
    // The recording has some 20 000 bytes in all and comes slowly, so it stays below the 100 000
    // asked for in the window of half a second.
    QTest::newRow("--low-speed-bytes and --low-speed-window")
        << QStringList{u"--low-speed-bytes"_s, u"100000"_s, u"--low-speed-window"_s, u"0.5"_s}
        << Response{.content_type = "audio/mp4", .body = body, .behaviour = Behaviour::paced}
        << u"too_slow"_s;
    // The recording itself is fine here. The song page is longer than 100 bytes, so the failure
    // comes before any audio.
    QTest::newRow("--page-limit") << QStringList{u"--page-limit"_s, u"100"_s} << audio(body)
                                  << u"page_unreadable"_s;
}

void TestCli::transfer_options() {
    QFETCH(QStringList, options);
    QFETCH(Response, media);
    QFETCH(QString, kind);

    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, media);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The + binds tighter than the <<: the two lists are joined first, then the link is put at the
    // end.
    const Run run =
        run_cli(QStringList{u"get"_s, u"--json"_s, u"-P"_s, folder.path()} + options << link);

    EXPECT_EXIT(run, 1);
    QCOMPARE(run.event_names(), (QStringList{u"started"_s, u"failed"_s, u"finished"_s}));
    // The last event is "finished" and the one just before it is the failure, whatever progress
    // was told earlier.
    const QJsonObject failed = run.events()[run.events().size() - 2];
    QCOMPARE(failed[u"kind"_s].toString(), kind);
    // The part of the recording that did arrive is not left in the folder.
    QVERIFY(folder_entries(folder.path()).isEmpty());
}

// The expected objects hold what can be known in advance. The link, and the server's part of the
// media address, are added by info() once the server runs.
void TestCli::info_data() {
    QTest::addColumn<QString>("argument"); // "%1" stands for the link
    QTest::addColumn<bool>("has_audio");
    QTest::addColumn<bool>("has_video");
    QTest::addColumn<QJsonObject>("expected"); // the address "%1" stands for the media's

    const QJsonObject audio_line{{u"song_name"_s, u"晴天"_s},
                                 {u"nick"_s, u"小雨"_s},
                                 {u"kind"_s, u"audio"_s},
                                 {u"address"_s, u"/rec/a.m4a"_s},
                                 {u"file_name"_s, u"晴天-小雨.m4a"_s}};
    // A copy with the three fields changed that differ for a video: kind, address and the ending
    // of the file name.
    QJsonObject video_line = audio_line;
    video_line[u"kind"_s] = u"video"_s;
    video_line[u"address"_s] = u"/rec/a.mp4"_s;
    video_line[u"file_name"_s] = u"晴天-小雨.mp4"_s;
    const QJsonObject no_media{
        {u"failure"_s, u"no_recording_data"_s},
        {u"sentence"_s, u"页面里没有找到录音信息，链接可能不是K歌分享链接"_s}};

    QTest::newRow("audio") << u"%1"_s << true << false << audio_line;
    // When a page names both, the audio is the one told, so the row expects the same line as the
    // row with audio alone.
    QTest::newRow("audio and video: the audio") << u"%1"_s << true << true << audio_line;
    QTest::newRow("video") << u"%1"_s << false << true << video_line;
    // Without a space, as info() splits the argument at spaces and the message has to stay one
    // argument.
    QTest::newRow("share message") << u"听听这首歌%1来自全民K歌"_s << true << false << audio_line;
    QTest::newRow("no media address") << u"%1"_s << false << false << no_media;
    // Its output is JSON already, and scripts may ask for it all the same.
    QTest::newRow("--json") << u"--json %1"_s << true << false << audio_line;
}

// The info command tells what a page holds as one JSON line and saves nothing. The page is built
// from the two flags, so that it names an audio address, a video address, both or neither.
void TestCli::info() {
    QFETCH(QString, argument);
    QFETCH(bool, has_audio);
    QFETCH(bool, has_video);
    QFETCH(QJsonObject, expected);

    TestServer server;
    // Both files are served in every row, whatever the page names, so that a request for either
    // would be counted and show in the hits below.
    server.serve("/rec/a.m4a", audio(m4a(1)));
    server.serve("/rec/a.mp4", audio(m4a(2)));
    server.serve("/play?s=a",
                 {.content_type = "text/html; charset=utf-8",
                  .body = song_page_html(has_audio ? server.url("/rec/a.m4a") : QString(),
                                         has_video ? server.url("/rec/a.mp4") : QString(),
                                         u"晴天"_s, u"小雨"_s)});
    const QString link = server.url("/play?s=a");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The split is for the "--json %1" row, which becomes two arguments; the others have no space
    // and stay one.
    const Run run = run_cli(QStringList{u"info"_s} + argument.arg(link).split(u' '), folder.path());

    // A row expects a failure when its object has a "failure" field, and that decides the exit
    // code too.
    const bool failing = expected.contains(u"failure"_s);
    EXPECT_EXIT(run, failing ? 1 : 0);
    const QList<QJsonObject> lines = run.events();
    QCOMPARE(lines.size(), 1);
    QJsonObject line = lines.first();
    expected[u"link"_s] = link;
    if (failing) {
        // take() removes the message from the line, so its exact wording is not compared below,
        // only that it names the link.
        QVERIFY(line.take(u"message"_s).toString().contains(link));
    } else {
        // The row has the path alone, such as /rec/a.m4a; the server's address is put before it.
        expected[u"address"_s] = server.url(expected[u"address"_s].toString().toUtf8());
    }
    QCOMPARE(line, expected);
    // Nothing downloaded, nothing written.
    QCOMPARE(server.hits("/rec/a.m4a") + server.hits("/rec/a.mp4"), 0);
    QVERIFY(folder_entries(folder.path()).isEmpty());
}

// An interrupt has to end the program even while it waits inside the system's resolver. The test
// gives it a name server that stays silent, waits until a question arrives there, which proves the
// program is in that wait, and only then sends the signal.
void TestCli::stop_while_the_name_server_never_answers() {
#ifndef Q_OS_LINUX
    QSKIP("gives the program a name server of its own in a mount namespace, which the tests do on "
          "Linux only");
#else
    // Looked at first, so that nothing has been set up yet when the test is skipped.
    if (geteuid() != 0)
        QSKIP("giving the program a name server of its own takes a mount namespace, which needs "
              "root");
    // Reads the questions and never answers, as a name server that hangs does.
    const QString name_server_address = u"127.83.0.53"_s;
    QUdpSocket name_server;
    if (!name_server.bind(QHostAddress(name_server_address), 53))
        QSKIP(qPrintable(u"no name server of the test's own on port 53: "_s +
                         name_server.errorString()));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The system's resolver would wait 30 s for each of five tries, the most it takes: far
    // longer than the test waits for the program to end.
    const QString resolver_settings = folder.filePath(u"resolv.conf"_s);
    // With these values a wait for the resolver would last up to 5 times 30 s, 150 s in all.
    QVERIFY(write_file(resolver_settings, "nameserver " + name_server_address.toUtf8() +
                                              "\noptions timeout:30 attempts:5\n"));
    // The settings file lies in the temporary folder itself, so the output gets a folder of its
    // own that can be expected to stay empty.
    const QString output = folder.filePath(u"saved"_s);
    QVERIFY(QDir().mkpath(output));

    // The program sees the test's resolv.conf in a mount namespace of its own; exec keeps its
    // process the one that QProcess started, which the signal goes to.
    QProcess child;
    child.setProcessEnvironment(cli_environment());
    // What unshare, mount or the program says comes in one stream, to be shown if the test has to
    // be skipped.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // After sh -c and the script, the next argument becomes $0: so $0 is the settings file, $1 the
    // program, $2 the output folder and $3 the link. Passed this way, paths with spaces need no
    // quoting of their own.
    child.start(u"unshare"_s,
                {u"--mount"_s, u"sh"_s, u"-c"_s,
                 u"mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" get -P \"$2\" \"$3\""_s,
                 resolver_settings, QStringLiteral(TERVALO_CLI), output,
                 u"http://songs.tervalo-test.example/play?s=x"_s});
    if (!child.waitForStarted())
        QSKIP(qPrintable(u"unshare cannot be run: "_s + child.errorString()));
    // The first question at the socket shows that the mount worked and that the program is waiting
    // for a name. Without it there would be nothing to test, so the test is skipped and not
    // failed.
    if (!name_server.waitForReadyRead(20'000)) {
        // The child is ended and waited for before its output is read, so that the message has all
        // it said.
        child.kill();
        child.waitForFinished();
        QSKIP(qPrintable(u"the program asked no question of the test's name server; "
                         "unshare or mount may not be allowed here: "_s +
                         QString::fromLocal8Bit(child.readAll())));
    }

    ::kill(pid_t(child.processId()), SIGINT);
    // Without waiting for the resolver's tries.
    QVERIFY2(child.waitForFinished(patient_ms), "still waiting for the name server");
    // A process killed by the signal would count as CrashExit, so this shows that the program
    // handled the interrupt and left by itself.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // 128 and the number of SIGINT, 2, as shells tell it.
    QCOMPARE(child.exitCode(), 130);
    QCOMPARE(folder_entries(output), QStringList());
#endif
}

// The exit codes follow the shells' custom of 128 and the signal's number: 128 + 2 for SIGINT, 128
// + 15 for SIGTERM, 128 + 1 for SIGHUP.
void TestCli::stop_request_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exit_code");
#ifdef Q_OS_WIN
    // Sent to the child's own process group, which takes Ctrl+Break only; the program tells the
    // shell of any console event but Ctrl+C as of SIGTERM.
    QTest::newRow("Ctrl+Break") << int(CTRL_BREAK_EVENT) << 128 + SIGTERM;
#else
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("terminal gone (SIGHUP)") << int(SIGHUP) << 129;
#endif
}

// Stops a run of three links at a known moment: the first saved, the second half-way, the third
// not begun. run_cli() waits for the end of the program, so this test drives a QProcess itself and
// follows the events to know when to send the signal.
void TestCli::stop_request() {
    QFETCH(int, signal);
    QFETCH(int, exit_code);

    TestServer server;
    const QByteArray first_body = m4a(1);
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(first_body));
    // The server holds back the second half, so the transfer cannot end before the signal comes,
    // however slow the machine.
    const QString second = serve_song(server, u"b"_s, u"稻香"_s,
                                      Response{.content_type = "audio/mp4",
                                               .body = m4a(2, 400'000),
                                               .behaviour = Behaviour::stall_midway});
    const QString third = serve_song(server, u"c"_s, u"七里香"_s, audio(m4a(3)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A file of an earlier run, of the name the stopped recording would replace.
    const QByteArray earlier = "an earlier recording";
    // Compared again at the end: a download that is stopped must not have touched the file it
    // would have taken the place of.
    QVERIFY(write_file(folder.filePath(u"稻香-小雨.m4a"_s), earlier));

    QProcess child;
    child.setProcessEnvironment(cli_environment());
#ifdef Q_OS_WIN
    // In a process group of its own, the child can be sent the event alone; otherwise it would
    // reach the test program as well.
    child.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
#endif
    child.start(QStringLiteral(TERVALO_CLI),
                {u"get"_s, u"--json"_s, u"-P"_s, folder.path(), first, second, third});
    QVERIFY(child.waitForStarted());
    // Until the second recording's half body has begun to arrive, the server holding the rest.
    QByteArray said;
    bool midway = false;
    const QDeadlineTimer give_up(patient_ms);
    // Ends on the event looked for, on the deadline, or when the child has gone; the check after
    // the loop tells the first from the others.
    while (!midway && !give_up.hasExpired() && child.state() == QProcess::Running) {
        // Waits a second at most, so that the deadline and the child's state are looked at again
        // even if nothing comes.
        child.waitForReadyRead(1000);
        // Whole lines alone are read, as half an event would not parse as JSON. What is left waits
        // for the next turn.
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            said += line;
            // Index 2 is the second link. More than 0 bytes received means that its body has
            // begun, and not merely its request.
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            midway =
                midway || (event[u"event"_s] == u"progress"_s && event[u"index"_s].toInt() == 2 &&
                           event[u"received"_s].toInteger() > 0);
        }
    }
    // What the program said so far is the message, to show how far it got.
    QVERIFY2(midway, said);

#ifdef Q_OS_WIN
    // The event goes to a process group, whose number is the process id of the child that was made
    // its first member.
    if (!GenerateConsoleCtrlEvent(DWORD(signal), DWORD(child.processId()))) {
        // Read at once, before kill() and the wait, whose own system calls may replace the last
        // error.
        const QString why = qt_error_string(int(GetLastError()));
        child.kill();
        child.waitForFinished();
        QSKIP(qPrintable(u"no console shared with the child to send the event through: "_s + why));
    }
#else
    ::kill(pid_t(child.processId()), signal);
#endif
    QVERIFY(child.waitForFinished(patient_ms));
    // Adds the events told after the signal to those already read in the loop, so that the whole
    // run can be checked.
    said += child.readAllStandardOutput();

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exit_code);
    // No partial file, no temporary file; the earlier files as they were; nothing after.
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"晴天-小雨.m4a"_s, u"稻香-小雨.m4a"_s}));
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨.m4a"_s)) == first_body);
    QCOMPARE(file_bytes(folder.filePath(u"稻香-小雨.m4a"_s)), earlier);
    // The third link's page was not even asked for, so the stop ends the whole run and not just
    // the recording under way.
    QCOMPARE(server.hits("/play?s=c"), 0);

    // A Run filled by hand, for its parsing of the events alone; its status and exit code are not
    // used.
    Run run;
    run.out = said;
    QCOMPARE(run.event_names(),
             (QStringList{u"started"_s, u"saved"_s, u"started"_s, u"failed"_s, u"finished"_s}));
    const QList<QJsonObject> events = run.events();
    // The recording under way is told as failed, with a kind of its own by which a script can tell
    // a stop from a real failure. A "finished" event still closes the output.
    QCOMPARE(events[events.size() - 2][u"kind"_s].toString(), u"stopped"_s);
    QCOMPARE(events.last()[u"stopped"_s].toBool(), true);
}

// The places in braces are filled in by usage_errors(), where the folder and the server exist. The
// text expected is a part of the sentence, often just the name of the option at fault.
void TestCli::usage_errors_data() {
    QTest::addColumn<QStringList>("arguments"); // "{folder}", "{file}", "{link}" filled in
    QTest::addColumn<QString>("said");          // part of what standard error says

    QTest::newRow("no command") << QStringList{} << u"缺少命令"_s;
    QTest::newRow("unknown command") << QStringList{u"fetch"_s, u"{link}"_s} << u"fetch"_s;
    QTest::newRow("unknown option") << QStringList{u"get"_s, u"--fast"_s, u"{link}"_s} << u"fast"_s;
    QTest::newRow("get without links")
        << QStringList{u"get"_s, u"-o"_s, u"{folder}"_s} << u"缺少链接"_s;
    QTest::newRow("info without links") << QStringList{u"info"_s} << u"缺少链接"_s;
    QTest::newRow("user without a home link") << QStringList{u"user"_s} << u"缺少主页链接"_s;
    QTest::newRow("user with two home links")
        << QStringList{u"user"_s, u"{link}"_s, u"{link}"_s} << u"只能给一个主页链接"_s;
    // The path exists but is an ordinary file, which the test writes beforehand, so it cannot be
    // made a folder.
    QTest::newRow("folder is a file")
        << QStringList{u"user"_s, u"--output-dir"_s, u"{file}"_s, u"{link}"_s} << u"不是文件夹"_s;
    QTest::newRow("-o without a folder") << QStringList{u"get"_s, u"{link}"_s, u"-o"_s} << u"-o"_s;
    QTest::newRow("info saves nothing")
        << QStringList{u"info"_s, u"-o"_s, u"{folder}"_s, u"{link}"_s} << u"o"_s;
    QTest::newRow("stall limit of 0")
        << QStringList{u"get"_s, u"--stall-limit"_s, u"0"_s, u"{link}"_s} << u"--stall-limit"_s;
    // Values whose milliseconds overflowed Qt's timers, and counts out of their range.
    QTest::newRow("stall limit of 49.7 days")
        << QStringList{u"get"_s, u"--stall-limit"_s, u"4294968"_s, u"{link}"_s}
        << u"--stall-limit"_s;
    // 17 179 871 184 ms are four times 2^32 and 2 000 more, so that cut to 32 bits they would look
    // like an ordinary window of 2 s.
    QTest::newRow("low-speed window past the timers")
        << QStringList{u"get"_s, u"--low-speed-window"_s, u"17179871.184"_s, u"{link}"_s}
        << u"--low-speed-window"_s;
    QTest::newRow("--jobs 17") << QStringList{u"user"_s, u"--jobs"_s, u"17"_s, u"{link}"_s}
                               << u"--jobs"_s;
    // The folder exists and the file in it does not, so the error is about the file.
    QTest::newRow("missing batch file")
        << QStringList{u"get"_s, u"-a"_s, u"{folder}/nowhere.txt"_s} << u"nowhere.txt"_s;
    // Starts with digits, so a parser that stops at the first other character would take it for
    // 64.
    QTest::newRow("page limit not a number")
        << QStringList{u"get"_s, u"--page-limit"_s, u"64M"_s, u"{link}"_s} << u"--page-limit"_s;
    // With --json, standard output tells a script of the error too.
    QTest::newRow("--json, unknown option")
        << QStringList{u"get"_s, u"--json"_s, u"--fast"_s, u"{link}"_s} << u"fast"_s;
    QTest::newRow("--json, no links") << QStringList{u"get"_s, u"--json"_s} << u"缺少链接"_s;
    QTest::newRow("--json, a value out of range")
        << QStringList{u"get"_s, u"--json"_s, u"--stall-limit"_s, u"0"_s, u"{link}"_s}
        << u"--stall-limit"_s;
    QTest::newRow("--json, missing batch file")
        << QStringList{u"get"_s, u"--json"_s, u"-a"_s, u"{folder}/nowhere.txt"_s}
        << u"nowhere.txt"_s;
}

// A wrong command line has to be refused before anything happens: exit code 2, apart from the 1 of
// a failed download, a hint at --help, no request to the server and nothing written.
void TestCli::usage_errors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u"a file"_s);
    QVERIFY(write_file(file, "not a folder"));
    // Each replace() changes the argument in place and returns it, so the three follow one
    // another. An argument without a place in braces stays as it is.
    for (QString& argument : arguments)
        argument.replace(u"{folder}"_s, folder.path())
            .replace(u"{file}"_s, file)
            .replace(u"{link}"_s, link);

    const Run run = run_cli(arguments, folder.path());

    EXPECT_EXIT(run, 2);
    if (arguments.contains(u"--json"_s)) {
        // One event, for the script; the sentence on standard error, for people.
        const QList<QJsonObject> events = run.events();
        // Just the error: no "started" or "finished" event, as no run began.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0][u"event"_s].toString(), u"usage_error"_s);
        QVERIFY2(events[0][u"message"_s].toString().contains(said), run.out);
    } else {
        QVERIFY2(run.out.isEmpty(), run.out);
    }
    // Standard error has the sentence with and without --json, and below it is checked for the way
    // to the help.
    QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err);
    QVERIFY2(run.err.contains("--help"), run.err);
    // The link is a working one in the rows that have it, so a request would succeed and be
    // counted here.
    QCOMPARE(server.hits("/play?s=a"), 0);
    // The file that the test wrote is alone there: no recording and no new folder.
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a file"_s});
}

// The texts are parts that must appear and not the whole output, so the wording around them may
// change freely.
void TestCli::help_and_version_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("said"); // parts of what standard output says

    // The version comes from the build, as TERVALO_VERSION, so this row needs no change for a new
    // one.
    QTest::newRow("--version") << QStringList{u"--version"_s}
                               << QStringList{u"tervalo-cli "_s + QStringLiteral(TERVALO_VERSION)};
    QTest::newRow("--help") << QStringList{u"--help"_s}
                            << QStringList{u"get"_s, u"user"_s, u"info"_s};
    QTest::newRow("get --help") << QStringList{u"get"_s, u"--help"_s}
                                << QStringList{u"--output"_s,           u"--json"_s,
                                               u"--stall-limit"_s,      u"--low-speed-bytes"_s,
                                               u"--low-speed-window"_s, u"--page-limit"_s};
    QTest::newRow("user -h") << QStringList{u"user"_s, u"-h"_s}
                             << QStringList{u"--song-page-base"_s, u"--jobs"_s};
    QTest::newRow("-V") << QStringList{u"-V"_s}
                        << QStringList{u"tervalo-cli "_s + QStringLiteral(TERVALO_VERSION)};
}

// Help that was asked for is a result: it goes to standard output with exit code 0, unlike the
// hint that a wrong command line gets on standard error.
void TestCli::help_and_version() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);

    const Run run = run_cli(arguments);

    EXPECT_EXIT(run, 0);
    for (const QString& part : said)
        QVERIFY2(QString::fromUtf8(run.out).contains(part), qPrintable(part));
}

void TestCli::quiet_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("lines") << false;
    QTest::newRow("--json") << true;
}

// One link succeeds and one fails, under -q. The recording is still saved, but the failure is all
// that is told, as an event with --json and otherwise as a line on standard error.
void TestCli::quiet() {
    QFETCH(bool, json);

    TestServer server;
    const QString good = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    const QString bad = serve_song(server, u"b"_s, u"稻香"_s, std::nullopt);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QStringList arguments{u"get"_s, u"-q"_s, u"-P"_s, folder.path(), good, bad};
    if (json)
        arguments << u"--json"_s;
    const Run run = run_cli(arguments);

    // Nothing but the failure.
    EXPECT_EXIT(run, 1);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"晴天-小雨.m4a"_s});
    if (json) {
        // No "started", "saved" or "finished" either, although those events frame a run without
        // -q.
        QCOMPARE(run.event_names(), QStringList{u"failed"_s});
        QVERIFY2(run.err.isEmpty(), run.err);
    } else {
        QVERIFY2(run.out.isEmpty(), run.out);
        // One line, so the summary is silenced too.
        QCOMPARE(run.error_lines().size(), 1);
        // The numbering still counts the link that was saved in silence: the failure is 2 of 2.
        QVERIFY2(run.error_lines().first().startsWith(u"[2/2] 下载失败：录音地址返回 404"_s),
                 run.err);
    }
}

void TestCli::batch_file_data() {
    QTest::addColumn<bool>("standard_input");
    QTest::newRow("a file") << false;
    QTest::newRow("standard input (-)") << true;
}

// Links come from a file or from standard input, and from the command line after them. All three
// recordings being saved in order shows that the comments and blank lines were skipped and that
// the link was found inside the share message.
void TestCli::batch_file() {
    QFETCH(bool, standard_input);

    TestServer server;
    const QStringList songs{u"一"_s, u"二"_s, u"三"_s};
    QStringList links;
    for (int k = 0; k < 3; ++k)
        links << serve_song(server, QString::number(k), songs[k], audio(m4a(k)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Comments, blank lines, white space and a whole share message, with Windows line ends.
    const QByteArray batch =
        "# the first two\r\n" + links[0].toUtf8() + "\r\n\r\n   \n  " +
        QStringLiteral("我在全民K歌唱了《二》%1 快来听").arg(links[1]).toUtf8() + "\n  # " +
        links[2].toUtf8() + " is on the command line\n";
    // Used in the first row alone; in the other the batch is the child's standard input.
    const QString batch_path = folder.filePath(u"links.txt"_s);
    // The || leaves the file unwritten when standard input is used, so a program that looked for
    // it there would find nothing.
    QVERIFY(standard_input || write_file(batch_path, batch));
    // Not made here: the program makes it. It also keeps the recordings apart from links.txt.
    const QString out = folder.filePath(u"out"_s);

    // The third link is in the batch as well, but within a comment. Were that line read, the
    // recording would be told twice.
    const Run run =
        run_cli({u"get"_s, u"-a"_s, standard_input ? u"-"_s : batch_path, u"-P"_s, out, links[2]},
                {}, standard_input ? batch : QByteArray());

    // The file's links first, then the command line's.
    EXPECT_EXIT(run, 0);
    QStringList saved;
    // -1 is the place of no song, so all three names are given.
    for (const QString& name : expected_in_order(songs, -1)) {
        saved << u"已保存："_s + QDir::toNativeSeparators(out + u'/' + name);
        QVERIFY(QFileInfo::exists(out + u'/' + name));
    }
    QCOMPARE(run.lines(), saved);
}

// Three levels are missing, two of them with Chinese names, and all have to be made before the
// recording can be saved.
void TestCli::output_folder_is_made() {
    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString out = folder.filePath(u"歌/2024/新的"_s);

    const Run run = run_cli({u"get"_s, u"-P"_s, out, link});

    EXPECT_EXIT(run, 0);
    QVERIFY(file_bytes(out + u"/晴天-小雨.m4a"_s) == m4a(1));
    QCOMPARE(folder_entries(out), QStringList{u"晴天-小雨.m4a"_s});
}

// The answers are given one for each request, so the number of requests tells how many tries were
// made. With enough retries allowed it is the place of the first good answer; without, it is
// retries + 1.
void TestCli::retries_data() {
    QTest::addColumn<QList<Response>>("answers"); // of the recording's address, in turn
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("requests"); // the address's, in the end
    QTest::addColumn<QString>("kind"); // of the failure; empty when it is saved
    // --stall-limit, for the rows whose server goes silent; the other rows keep the shipped
    // limit. Short, so that a silent answer ends soon; long beside the answer that does come
    // after them, however busy the machine.
    QTest::addColumn<QString>("stall_limit");

    const Response fine = audio(m4a(5));
    // A server error may pass, so it is worth another try, unlike the 404 of the last row.
    const Response server_error{.status = 500, .content_type = "text/plain", .body = "busy"};
    // Nothing is sent at all, whereas the next one sends half a body first.
    const Response stall{.behaviour = Behaviour::stall};
    // Not a reset half-way: Qt sends the request again by itself when the reset comes before it
    // has read any of the body.
    const Response stall_midway{
        .content_type = "audio/mp4", .body = m4a(5, 200'000), .behaviour = Behaviour::stall_midway};
    // One first try and two retries make three requests, and the third gets the recording.
    QTest::newRow("500 twice, then the recording")
        << QList<Response>{server_error, server_error, fine} << 2 << 3 << QString() << QString();
    // The recording would be the third answer, but one retry allows two requests, so the run ends
    // with the second error.
    QTest::newRow("500 twice, one retry") << QList<Response>{server_error, server_error, fine} << 1
                                          << 2 << u"media_status"_s << QString();
    QTest::newRow("no retries by default")
        << QList<Response>{server_error, fine} << 0 << 1 << u"media_status"_s << QString();
    // Three retries are allowed and two are needed: the program stops asking once it has the
    // recording.
    QTest::newRow("stalled, stalled half-way, then the recording")
        << QList<Response>{stall, stall_midway, fine} << 3 << 3 << QString() << u"2"_s;
    // The good answer is second in the list and stays unasked for, though three retries are
    // allowed.
    QTest::newRow("404 is never retried")
        << QList<Response>{Response{.status = 404, .body = "gone"}, fine} << 3 << 1
        << u"media_status"_s << QString();
}

void TestCli::retries() {
    QFETCH(QList<Response>, answers);
    QFETCH(int, retries);
    QFETCH(int, requests);
    QFETCH(QString, kind);
    QFETCH(QString, stall_limit);

    TestServer server;
    // The page is served but its audio is left out, because the next line sets that address's
    // answers.
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, std::nullopt);
    server.serve_in_turn("/rec/a.m4a", answers);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QStringList arguments{
        u"get"_s,      u"--json"_s, u"--retries"_s, QString::number(retries), u"-P"_s,
        folder.path(), link};
    if (!stall_limit.isEmpty())
        arguments << u"--stall-limit"_s << stall_limit;
    // A row with retries really waits between the tries, so one with two of them takes three
    // seconds at the least.
    const Run run = run_cli(arguments);

    EXPECT_EXIT(run, kind.isEmpty() ? 0 : 1);
    QCOMPARE(server.hits("/rec/a.m4a"), requests);
    // Each retry told, with its wait: 1 s, then 2 s.
    QList<int> delays;
    for (const QJsonObject& event : run.events())
        if (event[u"event"_s] == u"retrying"_s)
            delays << event[u"delay"_s].toInt();
    // There is one wait less than there are requests, and each is double the one before: three
    // requests give {1, 2}, a single one gives an empty list.
    QCOMPARE(delays, (QList<int>{1, 2, 4}).first(requests - 1));
    if (kind.isEmpty()) {
        // The half that arrived earlier came from a longer file, m4a(5, 200'000), so any of its
        // bytes kept from the failed try would make this differ.
        QVERIFY(file_bytes(folder.filePath(u"晴天-小雨.m4a"_s)) == m4a(5));
        QCOMPARE(folder_entries(folder.path()), QStringList{u"晴天-小雨.m4a"_s});
    } else {
        // The event before the last, "finished", tells the failure of the last try.
        QCOMPARE(run.events()[run.events().size() - 2][u"kind"_s].toString(), kind);
        QVERIFY(folder_entries(folder.path()).isEmpty());
    }
}

// Two places where a page's text can reach the terminal: the media address, told in an error, and
// the song's name, told in the result and used for the file.
void TestCli::control_characters_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("playurl"); // "%1" stands for the working media address
    QTest::addColumn<QString>("song");

    // Holds an escape sequence that sets a terminal's title and one that clears its screen,
    // followed by words that make the address unusable, so that the program has to complain about
    // it.
    const QString hostile = u"\u001b]0;PWNED\u0007\u001b[2J not a url"_s;
    const QString fine = u"%1"_s;
    // C1 controls as well: U+009B is a terminal's one-character CSI. And what turns a line
    // around or hides in it: "晴天\u202eexe.m4a" reads as "晴天a4m.exe".
    const QString song = u"晴天\u009b2J\u001b[31m\u0085\u202eexe\u2066\u200b\ufeff"_s;
    // Three forms of get and one of info, each with the bad address and the bad name, make eight
    // rows.
    for (const QString& command : {u"get"_s, u"info"_s}) {
        const QList<QStringList> forms = command == u"get"_s
                                             ? QList<QStringList>{{}, {u"--json"_s}, {u"-q"_s}}
                                             : QList<QStringList>{{}};
        for (const QStringList& form : forms) {
            const QString name = command + u' ' + form.join(u' ');
            QTest::newRow(qPrintable(name + u", a playurl with escapes"_s))
                << QStringList{command} + form << hostile << u"晴天"_s;
            QTest::newRow(qPrintable(name + u", a song with escapes"_s))
                << QStringList{command} + form << fine << song;
        }
    }
}

// Whatever the page holds, what the program writes must not steer the terminal or hide text in it.
// Both streams are checked byte by byte, and then as text for characters that are invisible or
// turn the direction of writing.
void TestCli::control_characters() {
    QFETCH(QStringList, options);
    QFETCH(QString, playurl);
    QFETCH(QString, song);

    TestServer server;
    server.serve("/rec/a.m4a", audio(m4a(1)));
    // An address without "%1" comes out of arg() unchanged, so the hostile one reaches the page as
    // it is.
    server.serve("/play?s=a",
                 {.content_type = "text/html; charset=utf-8",
                  .body = song_page_html(playurl.arg(server.url("/rec/a.m4a")), {}, song, nick)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Run run = run_cli(options << server.url("/play?s=a"), folder.path());

    // The exit code is left open: the rows with a bad address fail and those with a bad name may
    // succeed. What counts is that the program did not crash.
    QCOMPARE(run.status, QProcess::NormalExit);
    // Without this a program that printed nothing would pass all the checks below. With -q silence
    // is right when the recording is saved.
    QVERIFY2(options.contains(u"-q"_s) || !(run.out + run.err).isEmpty(), "said nothing");
    // No control character but the line ends (CR LF on Windows), in any stream; no C1 control
    // either (UTF-8 C2 80 to C2 9F).
    for (const QByteArray& said : {run.out, run.err}) {
        for (qsizetype k = 0; k < said.size(); ++k) {
            // char may be signed, which would make the bytes of UTF-8 text negative and smaller
            // than 0x20.
            const auto byte = static_cast<unsigned char>(said[k]);
            // A carriage return counts as a line end only right before a line feed; alone it would
            // let later text overwrite the line on a terminal.
            const bool line_end =
                byte == '\n' || (byte == '\r' && k + 1 < said.size() && said[k + 1] == '\n');
            QVERIFY2((byte >= 0x20 && byte != 0x7f) || line_end, said);
            // In UTF-8, U+0080 to U+009F are the byte C2 and one of 80 to 9F: U+009B is C2 9B and
            // fails, while a no-break space, C2 A0, passes.
            QVERIFY2(!(byte == 0xc2 && k + 1 < said.size() &&
                       static_cast<unsigned char>(said[k + 1]) <= 0x9f),
                     said);
        }
        const QString text = QString::fromUtf8(said);
        // The characters that the song's name was given above, which are no control characters by
        // their bytes and so pass the loop.
        for (const char16_t hidden : {u'\u202e', u'\u2066', u'\u200b', u'\ufeff'})
            QVERIFY2(!text.contains(QChar(hidden)), said);
    }
}

// The same text is put in three places: as the whole address, after a working address and after
// the song's name, for each of three command lines.
void TestCli::page_cannot_forge_lines_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("playurl"); // "%1" stands for the working media address
    QTest::addColumn<QString>("song");

    // Lines that a script reading the output would take for the program's own.
    const QString forged = u"\n已保存：/home/victim/Music/forged.m4a\n已保存 9 首，失败 0 首\r\n"_s;
    for (const QStringList& form :
         QList<QStringList>{{u"get"_s}, {u"get"_s, u"--no-progress"_s}, {u"info"_s}}) {
        const QString name = form.join(u' ');
        QTest::newRow(qPrintable(name + u", in the playurl"_s)) << form << forged << u"晴天"_s;
        QTest::newRow(qPrintable(name + u", after the playurl"_s))
            << form << u"%1"_s + forged << u"晴天"_s;
        QTest::newRow(qPrintable(name + u", in the song"_s))
            << form << u"%1"_s << u"晴天"_s + forged;
    }
}

// A script reads the output line by line, so a line break out of the page could pass for a result
// of the program's. The test counts the lines and looks at how each begins.
void TestCli::page_cannot_forge_lines() {
    QFETCH(QStringList, options);
    QFETCH(QString, playurl);
    QFETCH(QString, song);

    TestServer server;
    server.serve("/rec/a.m4a", audio(m4a(1)));
    // The singer's name carries a forged summary too, in every row.
    server.serve("/play?s=a", {.content_type = "text/html; charset=utf-8",
                               .body = song_page_html(playurl.arg(server.url("/rec/a.m4a")), {},
                                                      song, nick + u"\n已保存 8 首"_s)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // "--" ends the options, so what follows is taken as a link.
    const Run run = run_cli(options << u"--"_s << server.url("/play?s=a"), folder.path());

    QCOMPARE(run.status, QProcess::NormalExit);
    // What the page says stays inside the one line that tells of it.
    const QStringList lines = run.lines() + run.error_lines();
    // One link gives few lines; a break let through from the page would add to them.
    QVERIFY2(lines.size() <= 2, qPrintable(lines.join(u'\n')));
    // The forged words may appear inside a line, but not at its beginning. The program's own line
    // does not match: it was given no output folder, so its path does not begin with /home.
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith(u"已保存：/home"_s) && !line.startsWith(u"已保存 9"_s) &&
                     !line.startsWith(u"已保存 8"_s),
                 qPrintable(line));
}

void TestCli::jobs_save_what_one_job_saves_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("get") << u"get"_s;
    QTest::newRow("user") << u"user"_s;
}

// Runs the same seven songs with one job and with four, each into a new folder, and expects the
// same files, names and lines. The delays make the answers arrive in another order than the links,
// which must not show in anything.
void TestCli::jobs_save_what_one_job_saves() {
    QFETCH(QString, command);

    // Same names, a failure among them, and answers that come back out of order: the first
    // recording arrives last.
    struct Song {
        QString name;
        bool served;
        int delay_ms;
    };
    // By link order 晴天 is saved from places 0, 2 and 4, and 稻香 from 3 and 5. Places 1 and 6 fail
    // and take no name. With four jobs place 2 is answered long before place 0, which waits 900
    // ms.
    const QList<Song> songs{{u"晴天"_s, true, 900}, {u"晴天"_s, false, 0},  {u"晴天"_s, true, 0},
                            {u"稻香"_s, true, 500}, {u"晴天"_s, true, 100}, {u"稻香"_s, true, 0},
                            {u"七里香"_s, false, 0}};
    TestServer server;
    QStringList links;
    QStringList ids;
    for (int k = 0; k < songs.size(); ++k) {
        ids << QString::number(k);
        Response media = audio(m4a(k));
        // Set on the recording's answer and not on its page, so the pages come at once and only
        // the transfers overlap.
        media.delay = std::chrono::milliseconds(songs[k].delay_ms);
        links << serve_song(server, ids.last(), songs[k].name,
                            songs[k].served ? std::optional(media) : std::nullopt);
    }
    server.serve("/home?u=x", {.content_type = "text/html", .body = home_page_html(ids)});

    QList<Run> runs;
    QList<QMap<QString, QByteArray>> files;
    // The folder is a local of the loop and is removed at the end of each turn, so its files are
    // read into memory while it is there.
    for (const QString& jobs : {u"1"_s, u"4"_s}) {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QStringList arguments{command, u"-j"_s, jobs, u"-P"_s, folder.path()};
        if (command == u"get"_s)
            arguments << links;
        else
            arguments << u"--song-page-base"_s << server.base() << server.url("/home?u=x");
        runs << run_cli(arguments);
        // The two songs that are not served make the exit code 1 for both numbers of jobs.
        EXPECT_EXIT(runs.last(), 1);
        QMap<QString, QByteArray> contents;
        for (const QString& name : folder_entries(folder.path()))
            contents.insert(name, file_bytes(folder.filePath(name)));
        files << contents;
        // The lines say the same, the folder aside.
        runs.last().out.replace(QDir::toNativeSeparators(folder.path()).toUtf8(), "FOLDER");
    }

    // The failed place 1 leaves no gap in the numbers: the 晴天 of place 2 is "(2)" and that of
    // place 4 is "(3)".
    const QMap<QString, QByteArray> expected{{u"晴天-小雨.m4a"_s, m4a(0)},
                                             {u"晴天-小雨 (2).m4a"_s, m4a(2)},
                                             {u"稻香-小雨.m4a"_s, m4a(3)},
                                             {u"晴天-小雨 (3).m4a"_s, m4a(4)},
                                             {u"稻香-小雨 (2).m4a"_s, m4a(5)}};
    // The names are compared first because QCOMPARE shows the lists when they differ; the maps
    // after that tell only that some bytes are wrong.
    QCOMPARE(files[0].keys(), expected.keys());
    QVERIFY(files[0] == expected);
    QVERIFY(files[1] == expected);
    // The lines agree in their order too, so with four jobs the results are still told in the
    // order of the links.
    QCOMPARE(runs[1].lines(), runs[0].lines());
    QCOMPARE(runs[1].error_lines(), runs[0].error_lines());
}

// One request lets the program finish its clean stop; the second tells it not to wait for that.
void TestCli::stop_request_during_jobs_data() {
    QTest::addColumn<int>("requests");
    QTest::newRow("Ctrl+C") << 1;
    // The second, at once, does not wait for the clean stop, and still leaves nothing behind.
    QTest::newRow("Ctrl+C twice") << 2;
}

// The signal comes while several transfers are half-way at once. Each has something to clean up,
// and the folder must end with the one saved recording and the earlier file, just as it would with
// one job.
void TestCli::stop_request_during_jobs() {
#ifndef Q_OS_UNIX
    QSKIP("sends POSIX signals");
#else
    QFETCH(int, requests);
    // One recording that is saved at once, then four that stall half-way, one more than the
    // jobs, and a file of an earlier run that one of them would replace.
    TestServer server;
    QStringList links{serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)))};
    // Named 歌0 to 歌3 and stalled by the server, so none of these can be saved before the signal.
    for (int k = 0; k < 4; ++k)
        links << serve_song(server, u"s"_s + QString::number(k), u"歌"_s + QString::number(k),
                            Response{.content_type = "audio/mp4",
                                     .body = m4a(k, 400'000),
                                     .behaviour = Behaviour::stall_midway});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray earlier = "an earlier recording";
    // Has the name that the first of the stalled recordings would take.
    QVERIFY(write_file(folder.filePath(u"歌0-小雨.m4a"_s), earlier));

    QProcess child;
    child.setProcessEnvironment(cli_environment());
    child.start(QStringLiteral(TERVALO_CLI),
                QStringList{u"get"_s, u"-j"_s, u"4"_s, u"--json"_s, u"-P"_s, folder.path()} +
                    links);
    QVERIFY(child.waitForStarted());
    // Until the first is saved and three transfers are half-way at once; the fifth may have begun
    // once the first was saved.
    QByteArray said;
    // The indexes of the transfers seen with some of their body. A set, because each transfer may
    // tell its progress many times.
    QSet<int> midway;
    bool saved = false;
    const QDeadlineTimer give_up(patient_ms);
    while ((!saved || midway.size() < 3) && !give_up.hasExpired() &&
           child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            said += line;
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            saved = saved || event[u"event"_s] == u"saved"_s;
            // Index 1 is the recording that is saved and does not count here; the stalled ones are
            // 2 to 5.
            if (event[u"event"_s] == u"progress"_s && event[u"index"_s].toInt() > 1 &&
                event[u"received"_s].toInteger() > 0)
                midway.insert(event[u"index"_s].toInt());
        }
    }
    // The loop also ends on the deadline or when the child has gone, so both conditions are asked
    // again.
    QVERIFY2(saved && midway.size() >= 3, said);

    for (int k = 0; k < requests; ++k) {
        // Apart, or the system takes them for one; within the time the clean stop takes.
        if (k > 0)
            QThread::msleep(10);
        ::kill(pid_t(child.processId()), SIGINT);
    }
    QVERIFY(child.waitForFinished(patient_ms));
    said += child.readAllStandardOutput();

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // The same code for one interrupt and for two.
    QCOMPARE(child.exitCode(), 130);
    // No partial file, no temporary file, no staging folder; the earlier file as it was.
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"晴天-小雨.m4a"_s, u"歌0-小雨.m4a"_s}));
    QCOMPARE(file_bytes(folder.filePath(u"歌0-小雨.m4a"_s)), earlier);
    // After a second interrupt the program does not wait for its clean stop, so no last event is
    // expected of it then.
    if (requests == 1) {
        Run run;
        run.out = said;
        QCOMPARE(run.events().last()[u"stopped"_s].toBool(), true);
    }
#endif
}

// Results go in the order of the links, so recordings that are fetched behind a slow first one
// have to wait for it. The test holds the first half-way and counts how many others are asked for,
// which shows that their number is bounded.
void TestCli::jobs_keep_few_recordings_waiting() {
#ifndef Q_OS_UNIX
    QSKIP("sends POSIX signals");
#else
    // The first recording stalls half-way; each later one, fetched, waits for it as a temporary
    // file. Only a few may wait, with two jobs, not the whole list.
    TestServer server;
    QStringList links{serve_song(server, u"s"_s, u"慢歌"_s,
                                 Response{.content_type = "audio/mp4",
                                          .body = m4a(0, 400'000),
                                          .behaviour = Behaviour::stall_midway})};
    // Eleven small recordings, far more than may wait, so the limit is what stops the fetching and
    // not the end of the list.
    for (int k = 1; k < 12; ++k)
        links << serve_song(server, QString::number(k), u"歌"_s + QString::number(k),
                            audio(m4a(quint32(k))));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QProcess child;
    child.setProcessEnvironment(cli_environment());
    child.start(QStringLiteral(TERVALO_CLI),
                QStringList{u"get"_s, u"-j"_s, u"2"_s, u"--json"_s, u"-P"_s, folder.path()} +
                    links);
    QVERIFY(child.waitForStarted());
    // Until the first is half-way and the three that may wait have come whole.
    QByteArray said;
    // Asks the server whether the three have been sent and the output whether the first has begun.
    // The text looked for has "index" right before "received", and the comma after the 1 keeps out
    // 10 and 11.
    const auto whole = [&] {
        for (int k = 1; k <= 3; ++k)
            if (server.body_bytes_sent("/rec/" + QByteArray::number(k) + ".m4a") == 0)
                return false;
        return said.contains("\"index\":1,\"received\"");
    };
    const QDeadlineTimer give_up(patient_ms);
    while (!whole() && !give_up.hasExpired() && child.state() == QProcess::Running) {
        // A short wait, as the server's side of the condition can come true without any new output
        // from the program.
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    QVERIFY2(whole(), said);
    // Time for a fourth to be fetched, were it allowed.
    QTest::qWait(500);
    said += child.readAllStandardOutput();
    // Counted before the signal, so that what the program does while it stops cannot change the
    // number.
    int fetched = 0;
    for (int k = 1; k < 12; ++k)
        fetched += server.hits("/rec/" + QByteArray::number(k) + ".m4a");

    ::kill(pid_t(child.processId()), SIGINT);
    QVERIFY(child.waitForFinished(patient_ms));

    // Compared after the child has ended, so that a wrong count does not leave the program
    // running.
    QCOMPARE(fetched, 3);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 130);
    // Not even the three that had come whole are saved, since the first before them was not; their
    // temporary files are removed.
    QCOMPARE(folder_entries(folder.path()), QStringList{});
#endif
}

void TestCli::no_overwrites_on_a_second_run_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("jobs");
    QTest::newRow("get") << u"get"_s << u"1"_s;
    QTest::newRow("user -j 3") << u"user"_s << u"3"_s;
}

// Runs the program twice into one folder, the second time with -w. Recordings that are already
// there must be recognised by their link and not by their name, as two of them share a name; the
// server's hits show that none was fetched again.
void TestCli::no_overwrites_on_a_second_run() {
    QFETCH(QString, command);
    QFETCH(QString, jobs);

    // Two takes of one song and another song; then a new one, and the first twice over.
    TestServer server;
    const QStringList songs{u"晴天"_s, u"晴天"_s, u"稻香"_s, u"七里香"_s};
    QStringList links;
    for (int k = 0; k < songs.size(); ++k)
        links << serve_song(server, QString::number(k), songs[k], audio(m4a(k)));
    // All of the first run's links, then the new one, then the first once more: five places for
    // four recordings.
    const QStringList second_run{links[0], links[1], links[2], links[3], links[0]};
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // One run for either command with the links chosen. The home page is served anew each time, as
    // its list has to be the one of this run.
    const auto run_with = [&](const QStringList& chosen, const QStringList& options) {
        QStringList ids;
        // What follows the last "=" is the id: "/play?s=3" gives "3".
        for (const QString& link : chosen)
            ids << link.section(u'=', -1);
        server.serve("/home?u=x", {.content_type = "text/html", .body = home_page_html(ids)});
        QStringList arguments{command, u"-j"_s, jobs, u"-P"_s, folder.path()};
        arguments << options;
        if (command == u"get"_s)
            arguments << chosen;
        else
            arguments << u"--song-page-base"_s << server.base() << server.url("/home?u=x");
        return run_cli(arguments);
    };

    const Run first = run_with(links.first(3), {});
    EXPECT_EXIT(first, 0);
    // The mark kept with a saved file is what the second run knows it by. Where the folder cannot
    // keep one there is nothing to recognise, and the test is skipped.
    if (!read_origin_mark(folder.filePath(u"晴天-小雨.m4a"_s)))
        QSKIP("the folder keeps no marks (Wine), and a file without one is told only by its bytes");
    const Run run = run_with(second_run, {u"-w"_s});

    // Only the new one fetched and saved; the others told as skipped, with their files.
    EXPECT_EXIT(run, 0);
    // One hit each over both runs: the first run's own request and none from the second.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(server.hits("/rec/" + QByteArray::number(k) + ".m4a"), 1);
    QCOMPARE(server.hits("/rec/3.m4a"), 1);
    QCOMPARE(run.lines(), QStringList{u"已保存："_s + QDir::toNativeSeparators(
                                                          folder.filePath(u"七里香-小雨.m4a"_s))});
    // Follows second_run place by place. The empty string is the new recording, which is saved and
    // not skipped, and the last is the first link again, with the same file.
    const QStringList files{u"晴天-小雨.m4a"_s, u"晴天-小雨 (2).m4a"_s, u"稻香-小雨.m4a"_s,
                            QString(), u"晴天-小雨.m4a"_s};
    // For the fifth link this gives "[5/5] 已跳过：", the path of 晴天-小雨.m4a and the reason in
    // brackets.
    QStringList skipped;
    for (int k = 0; k < files.size(); ++k)
        if (!files[k].isEmpty())
            skipped << u"[%1/5] 已跳过："_s.arg(k + 1) +
                           QDir::toNativeSeparators(folder.filePath(files[k])) +
                           u"（已有这首录音）"_s;
    // The skipped ones are told in the order of the links, with three jobs too. They do not count
    // as failures, so the exit code above is 0.
    QCOMPARE(run.error_lines(), skipped + QStringList{u"已保存 1 首，失败 0 首，跳过 4 首"_s});
    // Three from the first run and one new; the repeated link added no numbered copy.
    QCOMPARE(folder_entries(folder.path()).size(), 4);
}

// An answer can look right by its status and type and still be no recording. The first run has to
// refuse it and leave nothing, and the second, with -w, must then not believe that the recording
// is there.
void TestCli::an_error_answer_is_not_kept_as_the_recording() {
    // A storage service's JSON error, answered 200 as audio, then the recording itself.
    TestServer server;
    // The empty braces are an empty optional: the page is served and the audio is not, until the
    // next line sets its answers.
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, {});
    server.serve_in_turn("/rec/a.m4a",
                         {audio(R"({"code":-403,"msg":"vkey expired"})"), audio(m4a(1))});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    Run run = run_cli({u"get"_s, u"-P"_s, folder.path(), link});
    EXPECT_EXIT(run, 1);
    // The JSON is sent by audio() just as a real recording is, so it has to be told from one by
    // its bytes.
    QVERIFY2(run.err.contains(u"录音地址返回的不是录音文件"_s.toUtf8()), run.err);
    QCOMPARE(folder_entries(folder.path()), QStringList());

    // Nothing stands in for the recording, so a run that skips saved ones fetches it.
    run = run_cli({u"get"_s, u"-w"_s, u"-P"_s, folder.path(), link});
    EXPECT_EXIT(run, 0);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"晴天-小雨.m4a"_s});
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨.m4a"_s)) == m4a(1));
}

// A library that cannot be loaded is met in the middle of a run, so it has to end as an ordinary
// failure, with its events and exit code 1, and not as a crash.
void TestCli::broken_libcurl_fails_the_download() {
#ifndef Q_OS_LINUX
    QSKIP("puts another libcurl before the system's through Linux's LD_LIBRARY_PATH");
#else
    // libcurl is loaded by the first transfer: a file by its name that is no library, found
    // first, fails that transfer as any other failure does, telling why, and saves nothing.
    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    QTemporaryDir libraries;
    QTemporaryDir folder;
    QVERIFY(libraries.isValid() && folder.isValid());
    // The loader looks in the folders of LD_LIBRARY_PATH before the system's, so it finds this
    // file first, and its text is no ELF file.
    QVERIFY(write_file(libraries.filePath(u"libcurl.so.4"_s), "not a library"));
    QProcessEnvironment environment = cli_environment();
    // Set in the child's environment alone; the test program keeps its own.
    environment.insert(u"LD_LIBRARY_PATH"_s, libraries.path());

    const Run run =
        run_cli({u"get"_s, u"--json"_s, u"-P"_s, folder.path(), link}, {}, {}, environment);

    EXPECT_EXIT(run, 1);
    QCOMPARE(run.event_names(), (QStringList{u"started"_s, u"failed"_s, u"finished"_s}));
    // The second event, right after "started": no progress is told, as the transfer did not begin.
    const QJsonObject failed = run.events()[1];
    QCOMPARE(failed[u"kind"_s].toString(), u"unexpected"_s);
    // The beginning alone is compared, because the rest is the reason for the failed load.
    QVERIFY2(failed[u"message"_s].toString().startsWith(u"libcurl could not be loaded: "_s),
             qPrintable(failed[u"message"_s].toString()));
    QCOMPARE(folder_entries(folder.path()), QStringList());
#endif
}

// Nobody can read the results, so going on would be useless. The first recording is kept, as it
// was saved before its line failed to be written, and the stalled one is stopped and its temporary
// file removed.
void TestCli::output_closed_at_start() {
#ifndef Q_OS_UNIX
    QSKIP("tells the exit code of SIGPIPE");
#else
    // As `tervalo-cli get ... | head -1` when head has gone: the first result cannot be written,
    // and the recording under way then stops as on Ctrl+C.
    TestServer server;
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    // Stalled, so that the run cannot end by itself: it ends in time only if the failed write
    // stops it.
    const QString second = serve_song(server, u"b"_s, u"稻香"_s,
                                      Response{.content_type = "audio/mp4",
                                               .body = m4a(2, 400'000),
                                               .behaviour = Behaviour::stall_midway});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // Standard output closed before the start, which fails every write as surely as a pipe
    // whose reader has gone.
    QProcess child;
    child.setProcessEnvironment(cli_environment());
    // bash takes the argument after the script as $0, and "$@" is all that follow, so the program
    // and its arguments pass unchanged. The >&- closes standard output for it.
    child.start(u"bash"_s, {u"-c"_s, u"\"$@\" >&-"_s, u"bash"_s, QStringLiteral(TERVALO_CLI),
                            u"get"_s, u"-j"_s, u"2"_s, u"-P"_s, folder.path(), first, second});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(patient_ms));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // 128 and the number of SIGPIPE, the code a shell would tell for a program ended by that
    // signal.
    QCOMPARE(child.exitCode(), 128 + SIGPIPE);
    // Also shows that the program cleaned up, since the stalled recording had a part on its way.
    QCOMPARE(folder_entries(folder.path()), QStringList{u"晴天-小雨.m4a"_s});
#endif
}

// The reader goes away in the middle of a run. Three recordings take the three parts: the first is
// read by head, the second comes after head has gone and fails to be told, and the third is still
// half-way when that happens.
void TestCli::reader_gone() {
#ifndef Q_OS_UNIX
    QSKIP("runs a shell pipeline");
#else
    // As `tervalo-cli get ... | head -1`: head reads the first result and goes; the second result
    // cannot be written, and the recording under way then stops as on Ctrl+C, its temporary file
    // removed. Killed by SIGPIPE, the program would leave that file and say nothing more.
    TestServer server;
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    // Late enough that head has gone when its result is written, however busy the machine.
    const QString second =
        serve_song(server, u"b"_s, u"稻香"_s,
                   Response{.content_type = "audio/mp4", .body = m4a(2), .delay = 3s});
    const QString third = serve_song(server, u"c"_s, u"七里香"_s,
                                     Response{.content_type = "audio/mp4",
                                              .body = m4a(3, 400'000),
                                              .behaviour = Behaviour::stall_midway});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QProcess child;
    child.setProcessEnvironment(cli_environment());
    // The status of a pipeline is that of its last command, head; PIPESTATUS[0] is that of the
    // program. It is an array of bash's, hence bash and not sh.
    child.start(u"bash"_s, {u"-c"_s, u"\"$@\" | head -1; exit \"${PIPESTATUS[0]}\""_s, u"bash"_s,
                            QStringLiteral(TERVALO_CLI), u"get"_s, u"-j"_s, u"3"_s, u"-P"_s,
                            folder.path(), first, second, third});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(patient_ms));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // A program killed by SIGPIPE would give the same code through the shell; the folder's entries
    // and the words on standard error below tell the two apart.
    QCOMPARE(child.exitCode(), 128 + SIGPIPE);
    // The one line that head let through; the second recording's line does not appear.
    QCOMPARE(out, u"已保存："_s + folder.filePath(u"晴天-小雨.m4a"_s) + u'\n');
    // The second is kept though it could not be told, as it was whole. The third leaves nothing.
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"晴天-小雨.m4a"_s, u"稻香-小雨.m4a"_s}));
    QVERIFY2(err.contains(u"已停止"_s), qPrintable(err));
#endif
}

// Takes the options from the program's own help and looks for each in the manual page, so an
// option added to the program without a word in the manual fails here. Then groff sets the page,
// to find mistakes in its markup.
void TestCli::manual_page_tells_every_option() {
#ifndef TERVALO_CLI_MAN_PAGE
    QSKIP("the manual page is made only on Linux, where gzip is installed");
#else
    const QByteArray source = file_bytes(QStringLiteral(TERVALO_CLI_MAN_PAGE));
    // The page as its reader sees the words: escapes of characters back to the characters, and
    // the break points between wide characters gone.
    QString page = QString::fromUtf8(source);
    // In roff \- is a hyphen-minus and \: a place where a word may be broken without a hyphen;
    // either would keep the plain text from being found.
    page.replace(u"\\-"_s, u"-"_s).replace(u"\\:"_s, QString());
    // roff's way to write a character by its code: \[u6B4C] stands for 歌.
    const QRegularExpression escaped(u"\\\\\\[u([0-9A-F]{4,6})\\]"_s);
    // Each replacement changes the length of the page, so the search is made anew from the place
    // of the last one instead of walking through matches found beforehand.
    for (QRegularExpressionMatch match = escaped.match(page); match.hasMatch();
         match = escaped.match(page, match.capturedStart())) {
        // A code of more than four digits lies beyond one UTF-16 unit; fromUcs4() makes the pair
        // of units that it needs.
        const char32_t c = match.captured(1).toUInt(nullptr, 16);
        page.replace(match.capturedStart(), match.capturedLength(), QString::fromUcs4(&c, 1));
    }
    // One or two hyphens and a letter, then letters, digits and hyphens. The look-behind keeps a
    // hyphen inside a word from starting a match, so "--low-speed-window" is found once and whole.
    const QRegularExpression option(u"(?<![\\w-])--?[a-zA-Z][\\w-]*"_s);
    int options = 0;
    for (const QString& command : {u"get"_s, u"user"_s, u"info"_s}) {
        // Wide enough that the description stays on one line.
        QProcessEnvironment environment = cli_environment();
        environment.insert(u"COLUMNS"_s, u"1000"_s);
        const Run run = run_cli({command, u"--help"_s}, {}, {}, environment);
        EXPECT_EXIT(run, 0);
        for (const QRegularExpressionMatch& match :
             option.globalMatch(QString::fromUtf8(run.out))) {
            ++options;
            QVERIFY2(page.contains(match.captured()),
                     qPrintable(command + u' ' + match.captured()));
        }
        // The command's description too, word for word.
        QVERIFY(page.contains(run.lines().at(1)));
    }
    // Guards against an expression that matches nothing, with which the loop would pass without
    // having checked anything. An option that several commands share is counted for each.
    QVERIFY(options > 20);
    // A heading is looked for as a whole line of the source, so that the word in running text does
    // not count.
    for (const QString& section :
         {u"NAME"_s, u"SYNOPSIS"_s, u"DESCRIPTION"_s, u"COMMANDS"_s, u"OPTIONS"_s, u"EXIT STATUS"_s,
          u"ENVIRONMENT"_s, u"FILES"_s, u"EXAMPLES"_s})
        QVERIFY2(page.contains(u"\n.SH "_s + section + u'\n'), qPrintable(section));

    // groff warns of every request, escape and line that it cannot set as asked.
    QProcess groff;
    // -ww turns on all of groff's warnings, -man loads the macros of manual pages and -Tutf8 sets
    // the page for a terminal.
    groff.start(u"groff"_s, {u"-ww"_s, u"-man"_s, u"-Tutf8"_s});
    if (!groff.waitForStarted())
        QSKIP("groff is not installed");
    // Without a file name groff reads its standard input, and it ends only when that is closed, as
    // the next line does.
    groff.write(source);
    groff.closeWriteChannel();
    QVERIFY(groff.waitForFinished(patient_ms));
    const QString shown = QString::fromUtf8(groff.readAllStandardOutput());
    // Warnings do not change groff's exit code, so an empty standard error is asked for as well as
    // the 0 below.
    QVERIFY2(groff.readAllStandardError().isEmpty(), qPrintable(groff.errorString()));
    QCOMPARE(groff.exitCode(), 0);
    // A sentence of the page in the text as set, which shows that its Chinese came through and
    // that the output is not empty.
    QVERIFY2(shown.contains(u"保存全民K歌分享的录音"_s), qPrintable(shown));
#endif
}

// The test class is declared in this source and not in a header, so the code that moc makes for
// its Q_OBJECT is included here, after the class.
TERVALO_TEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
