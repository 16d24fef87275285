// The console program as people and scripts run it: the built tervalo-cli in a process of its
// own, against the local test server, saving into temporary folders.
#include "files.h"
#include "fixtures.h"
#include "test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// Bytes that differ from one seed to the next, so that a file holding the wrong recording shows.
QByteArray noise(quint32 seed, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// One ISO base media box: its 32-bit size, its type and `payload`.
QByteArray box(const QByteArray& type, const QByteArray& payload) {
    QByteArray size(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(8 + payload.size()), size.data());
    return size + type + payload;
}

// A small but whole M4A, different for every seed.
QByteArray m4a(quint32 seed, qsizetype data_size = 20'000) {
    return box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42", 16)) + box("moov", noise(seed, 300)) +
           box("mdat", noise(seed + 1000, data_size));
}

const QString nick = u"小雨"_s;

// Serves a song page at "/play?s=<id>" for `song` by `nick`, whose audio is at "/rec/<id>.m4a";
// that answers with `media` unless it is left unserved (a 404).
QString serve_song(TestServer& server, const QString& id, const QString& song,
                   std::optional<Response> media) {
    const QByteArray media_path = "/rec/" + id.toUtf8() + ".m4a";
    if (media)
        server.serve(media_path, *media);
    const QByteArray page = "/play?s=" + id.toUtf8();
    server.serve(page, {.content_type = "text/html; charset=utf-8",
                        .body = song_page_html(server.url(media_path), {}, song, nick)});
    return server.url(page);
}

Response audio(const QByteArray& body) {
    return {.content_type = "audio/mp4", .body = body};
}

struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exit_code = -1;
    QByteArray out;
    QByteArray err;

    QStringList lines() const { return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts); }
    // Every line of the output, each a JSON object.
    QList<QJsonObject> events() const {
        QList<QJsonObject> objects;
        for (const QString& line : lines()) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                qWarning() << "not a JSON object:" << line;
                return {};
            }
            objects.append(document.object());
        }
        return objects;
    }
    // The events other than progress, by name.
    QStringList event_names() const {
        QStringList names;
        for (const QJsonObject& event : events())
            if (event[u"event"_s] != u"progress"_s)
                names.append(event[u"event"_s].toString());
        return names;
    }
};

// Runs tervalo-cli with `arguments` in `working_folder` until it ends.
Run run_cli(const QStringList& arguments, const QString& working_folder = {}) {
    QProcess child;
    if (!working_folder.isEmpty())
        child.setWorkingDirectory(working_folder);
    child.start(QStringLiteral(TERVALO_CLI), arguments);
    Run run;
    if (!child.waitForFinished(60'000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.status = child.exitStatus();
    run.exit_code = child.exitCode();
    run.out = child.readAllStandardOutput();
    run.err = child.readAllStandardError();
    return run;
}

// Fails the test with what the program said when it ended otherwise than with `exit_code`.
#define EXPECT_EXIT(run, code)                                                                     \
    do {                                                                                           \
        QCOMPARE((run).status, QProcess::NormalExit);                                              \
        QVERIFY2((run).exit_code == (code),                                                        \
                 qPrintable(u"exit %1, output:\n"_s.arg((run).exit_code) +                         \
                            QString::fromUtf8((run).out + (run).err)));                            \
    } while (false)

// One entry of a home page: its song's name, and whether its audio is served (else a 404).
struct Entry {
    QString song;
    bool served = true;
};

} // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(tervalo::test::Response)

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void get_data();
    void get();
    void get_goes_on_after_a_failure_data();
    void get_goes_on_after_a_failure();
    void get_into_a_shared_folder();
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
    void usage_errors_data();
    void usage_errors();
    void help_and_version_data();
    void help_and_version();
};

void TestCli::get_data() {
    QTest::addColumn<QString>("argument"); // "%1" stands for the link
    QTest::addColumn<bool>("output_option");

    QTest::newRow("bare link, -o") << u"%1"_s << true;
    QTest::newRow("bare link, current folder") << u"%1"_s << false;
    QTest::newRow("share message")
        << u"我在全民K歌唱了《晴天》，快来听听吧！%1（来自@全民K歌）"_s << true;
    QTest::newRow("share message with spaces") << u"  快来听我唱的晴天 %1 全民K歌  "_s << false;
}

void TestCli::get() {
    QFETCH(QString, argument);
    QFETCH(bool, output_option);

    TestServer server;
    const QByteArray body = m4a(1);
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(body));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QStringList arguments{u"get"_s};
    if (output_option)
        arguments << u"-o"_s << folder.path();
    arguments << argument.arg(link);
    const Run run = run_cli(arguments, output_option ? QString() : folder.path());

    EXPECT_EXIT(run, 0);
    const QString name = u"晴天-小雨.m4a"_s;
    QCOMPARE(folder_entries(folder.path()), QStringList{name});
    QVERIFY(file_bytes(folder.filePath(name)) == body);
    QCOMPARE(run.lines().size(), 1);
    QVERIFY2(run.lines().first().startsWith(u"已保存："_s) && run.lines().first().contains(name),
             run.out);
}

void TestCli::get_goes_on_after_a_failure_data() {
    QTest::addColumn<int>("failing");       // which of the three links fails
    QTest::addColumn<bool>("page_missing"); // its song page is a 404, else its audio is
    QTest::addColumn<QString>("sentence");  // what the window says for that failure
    QTest::addColumn<QByteArray>("detail"); // and what the technical message names

    const QString no_data = u"页面里没有找到录音信息，链接可能不是K歌分享链接"_s;
    const QString status = u"录音地址返回 404，链接可能已过期"_s;
    QTest::newRow("first audio 404") << 0 << false << status << QByteArray("/rec/0.m4a");
    QTest::newRow("middle audio 404") << 1 << false << status << QByteArray("/rec/1.m4a");
    QTest::newRow("last audio 404") << 2 << false << status << QByteArray("/rec/2.m4a");
    QTest::newRow("middle page 404") << 1 << true << no_data << QByteArray("/play?s=1");
}

void TestCli::get_goes_on_after_a_failure() {
    QFETCH(int, failing);
    QFETCH(bool, page_missing);
    QFETCH(QString, sentence);
    QFETCH(QByteArray, detail);

    TestServer server;
    const QStringList songs{u"一"_s, u"二"_s, u"三"_s};
    QStringList links;
    for (int k = 0; k < 3; ++k) {
        const bool served = k != failing || page_missing;
        links << serve_song(server, QString::number(k), songs[k],
                            served ? std::optional(audio(m4a(k))) : std::nullopt);
    }
    if (page_missing)
        links[failing] = server.url("/play?s=" + QByteArray::number(failing) + "x");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Run run = run_cli(QStringList{u"get"_s, u"-o"_s, folder.path()} + links);

    EXPECT_EXIT(run, 1);
    QStringList expected;
    for (int k = 0; k < 3; ++k) {
        const QString name = songs[k] + u"-小雨.m4a"_s;
        if (k == failing)
            continue;
        expected << name;
        QVERIFY(file_bytes(folder.filePath(name)) == m4a(k));
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(folder_entries(folder.path()), expected);

    const QStringList lines = run.lines();
    QCOMPARE(lines.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const QString counter = u"[%1/3] "_s.arg(k + 1);
        QVERIFY2(lines[k].startsWith(counter + (k == failing ? u"下载失败："_s : u"已保存："_s)),
                 qPrintable(lines[k]));
    }
    QVERIFY2(lines[failing].contains(sentence), qPrintable(lines[failing]));
    QVERIFY2(lines[failing].contains(QString::fromUtf8(detail)), qPrintable(lines[failing]));
}

void TestCli::get_into_a_shared_folder() {
#ifndef Q_OS_UNIX
    QSKIP("plants a symbolic link the POSIX way");
#else
    // Someone who can write to the folder plants a link at the name the page will choose.
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    QVERIFY(folder.isValid() && elsewhere.isValid());
    const QString victim = elsewhere.filePath(u"victim"_s);
    QVERIFY(write_file(victim, "precious"));
    const QString name = u"晴天-小雨.m4a"_s;
    QVERIFY(QFile::link(victim, folder.filePath(name)));
    TestServer server;
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    const QString retake = serve_song(server, u"b"_s, u"晴天"_s, audio(m4a(2)));
    const QString portal = serve_song(
        server, u"c"_s, u"晴天"_s, Response{.content_type = "text/html", .body = "<p>Wi-Fi</p>"});
    const auto get = [&](const QString& link) {
        return run_cli({u"get"_s, u"-o"_s, folder.path(), link});
    };

    Run run = get(first);
    EXPECT_EXIT(run, 0);
    QCOMPARE(file_bytes(victim), "precious");
    QVERIFY(!QFileInfo(folder.filePath(name)).isSymLink());
    QVERIFY(file_bytes(folder.filePath(name)) == m4a(1));

    // A later take of the same song keeps the first; the first again replaces its own file.
    run = get(retake);
    EXPECT_EXIT(run, 0);
    QVERIFY2(run.out.contains(u"晴天-小雨 (2).m4a"_s.toUtf8()), run.out);
    run = get(first);
    EXPECT_EXIT(run, 0);
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"晴天-小雨 (2).m4a"_s, name}));
    QVERIFY(file_bytes(folder.filePath(name)) == m4a(1));
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨 (2).m4a"_s)) == m4a(2));

    // A captive portal's page is not saved as a recording.
    run = get(portal);
    EXPECT_EXIT(run, 1);
    QVERIFY2(run.out.contains(u"录音地址返回的不是录音文件"_s.toUtf8()), run.out);
    QCOMPARE(folder_entries(folder.path()).size(), 2);
#endif
}

void TestCli::user_data() {
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QStringList>("files"); // the file of each entry; empty for a failed one
    QTest::addColumn<int>("exit_code");

    QTest::newRow("a same-name pair")
        << QList<Entry>{{u"晴天"_s}, {u"稻香"_s}, {u"晴天"_s}}
        << QStringList{u"晴天-小雨.m4a"_s, u"稻香-小雨.m4a"_s, u"晴天-小雨 (2).m4a"_s} << 0;
    QTest::newRow("a failure in the middle")
        << QList<Entry>{{u"晴天"_s}, {u"稻香"_s, false}, {u"七里香"_s}}
        << QStringList{u"晴天-小雨.m4a"_s, QString(), u"七里香-小雨.m4a"_s} << 1;
    // The name goes to the recording that is saved under it.
    QTest::newRow("a same-name pair, the first fails")
        << QList<Entry>{{u"晴天"_s, false}, {u"晴天"_s}}
        << QStringList{QString(), u"晴天-小雨.m4a"_s} << 1;
    QTest::newRow("no recordings") << QList<Entry>{} << QStringList{} << 0;
}

void TestCli::user() {
    QFETCH(QList<Entry>, entries);
    QFETCH(QStringList, files);
    QFETCH(int, exit_code);

    TestServer server;
    QStringList ids;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        ids << QString::number(k);
        serve_song(server, ids.last(), entries[k].song,
                   entries[k].served ? std::optional(audio(m4a(quint32(k)))) : std::nullopt);
    }
    server.serve("/home?u=x", {.content_type = "text/html", .body = home_page_html(ids)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Run run = run_cli({u"user"_s, u"-o"_s, folder.path(), u"--song-page-base"_s,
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
    // One line for each, in the page's order.
    const QStringList lines = run.lines();
    if (entries.isEmpty()) {
        QCOMPARE(lines, QStringList{u"主页上没有作品"_s});
        return;
    }
    QCOMPARE(lines.size(), entries.size());
    for (qsizetype k = 0; k < files.size(); ++k) {
        const QString counter =
            entries.size() > 1 ? u"[%1/%2] "_s.arg(k + 1).arg(entries.size()) : QString();
        if (files[k].isEmpty())
            QVERIFY2(lines[k].startsWith(counter + u"下载失败：录音地址返回 404"_s),
                     qPrintable(lines[k]));
        else
            QVERIFY2(lines[k].startsWith(counter + u"已保存："_s) && lines[k].contains(files[k]),
                     qPrintable(lines[k]));
    }
}

void TestCli::json_events_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("get") << u"get"_s;
    QTest::newRow("user") << u"user"_s;
}

void TestCli::json_events() {
    QFETCH(QString, command);

    TestServer server;
    const QByteArray body = m4a(7, 300'000);
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(body));
    const QString second = serve_song(server, u"b"_s, u"稻香"_s, std::nullopt);
    server.serve("/home?u=x",
                 {.content_type = "text/html", .body = home_page_html({u"a"_s, u"b"_s})});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QStringList arguments{command, u"--json"_s, u"-o"_s, folder.path()};
    if (command == u"get"_s)
        arguments << first << second;
    else
        arguments << u"--song-page-base"_s << server.base() << server.url("/home?u=x");
    const Run run = run_cli(arguments);

    EXPECT_EXIT(run, 1);
    const QList<QJsonObject> events = run.events();
    QVERIFY2(!events.isEmpty(), run.out);
    QCOMPARE(run.event_names(),
             (QStringList{u"started"_s, u"saved"_s, u"started"_s, u"failed"_s, u"finished"_s}));

    const auto find = [&](const QString& name, int index) {
        for (const QJsonObject& event : events)
            if (event[u"event"_s] == name && event[u"index"_s].toInt() == index)
                return event;
        return QJsonObject();
    };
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
    const auto last_progress = std::find_if(events.crbegin(), events.crend(), [](const auto& e) {
        return e[u"event"_s] == u"progress"_s;
    });
    QCOMPARE((*last_progress)[u"received"_s].toInteger(), body.size());

    const QJsonObject failed = find(u"failed"_s, 2);
    QCOMPARE(failed[u"link"_s].toString(), second);
    QCOMPARE(failed[u"kind"_s].toString(), u"media_status"_s);
    QCOMPARE(failed[u"sentence"_s].toString(), u"录音地址返回 404，链接可能已过期"_s);
    QVERIFY2(failed[u"message"_s].toString().contains(u"/rec/b.m4a"_s),
             qPrintable(failed[u"message"_s].toString()));
    QCOMPARE(events.last(), (QJsonObject{{u"event"_s, u"finished"_s},
                                         {u"saved"_s, 1},
                                         {u"failed"_s, 1},
                                         {u"stopped"_s, false}}));
}

void TestCli::transfer_options_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Response>("media");
    QTest::addColumn<QString>("kind");

    const QByteArray body = m4a(3);
    QTest::newRow("--stall-limit")
        << QStringList{u"--stall-limit"_s, u"0.3"_s}
        << Response{.content_type = "audio/mp4", .body = body, .behaviour = Behaviour::stall_midway}
        << u"stalled"_s;
    QTest::newRow("--low-speed-bytes and --low-speed-window")
        << QStringList{u"--low-speed-bytes"_s, u"100000"_s, u"--low-speed-window"_s, u"0.5"_s}
        << Response{.content_type = "audio/mp4", .body = body, .behaviour = Behaviour::paced}
        << u"too_slow"_s;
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

    const Run run =
        run_cli(QStringList{u"get"_s, u"--json"_s, u"-o"_s, folder.path()} + options << link);

    EXPECT_EXIT(run, 1);
    QCOMPARE(run.event_names(), (QStringList{u"started"_s, u"failed"_s, u"finished"_s}));
    const QJsonObject failed = run.events()[run.events().size() - 2];
    QCOMPARE(failed[u"kind"_s].toString(), kind);
    QVERIFY(folder_entries(folder.path()).isEmpty());
}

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
    QJsonObject video_line = audio_line;
    video_line[u"kind"_s] = u"video"_s;
    video_line[u"address"_s] = u"/rec/a.mp4"_s;
    video_line[u"file_name"_s] = u"晴天-小雨.mp4"_s;
    const QJsonObject no_media{
        {u"failure"_s, u"no_recording_data"_s},
        {u"sentence"_s, u"页面里没有找到录音信息，链接可能不是K歌分享链接"_s}};

    QTest::newRow("audio") << u"%1"_s << true << false << audio_line;
    QTest::newRow("audio and video: the audio") << u"%1"_s << true << true << audio_line;
    QTest::newRow("video") << u"%1"_s << false << true << video_line;
    QTest::newRow("share message") << u"听听这首歌 %1 来自全民K歌"_s << true << false << audio_line;
    QTest::newRow("no media address") << u"%1"_s << false << false << no_media;
}

void TestCli::info() {
    QFETCH(QString, argument);
    QFETCH(bool, has_audio);
    QFETCH(bool, has_video);
    QFETCH(QJsonObject, expected);

    TestServer server;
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

    const Run run = run_cli({u"info"_s, argument.arg(link)}, folder.path());

    const bool failing = expected.contains(u"failure"_s);
    EXPECT_EXIT(run, failing ? 1 : 0);
    const QList<QJsonObject> lines = run.events();
    QCOMPARE(lines.size(), 1);
    QJsonObject line = lines.first();
    expected[u"link"_s] = link;
    if (failing) {
        QVERIFY(line.take(u"message"_s).toString().contains(link));
    } else {
        expected[u"address"_s] = server.url(expected[u"address"_s].toString().toUtf8());
    }
    QCOMPARE(line, expected);
    // Nothing downloaded, nothing written.
    QCOMPARE(server.hits("/rec/a.m4a") + server.hits("/rec/a.mp4"), 0);
    QVERIFY(folder_entries(folder.path()).isEmpty());
}

void TestCli::stop_request_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exit_code");
#ifdef Q_OS_UNIX
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("terminal gone (SIGHUP)") << int(SIGHUP) << 129;
#endif
}

void TestCli::stop_request() {
#ifndef Q_OS_UNIX
    QSKIP("sends POSIX signals");
#else
    QFETCH(int, signal);
    QFETCH(int, exit_code);

    TestServer server;
    const QByteArray first_body = m4a(1);
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(first_body));
    const QString second = serve_song(server, u"b"_s, u"稻香"_s,
                                      Response{.content_type = "audio/mp4",
                                               .body = m4a(2, 400'000),
                                               .behaviour = Behaviour::stall_midway});
    const QString third = serve_song(server, u"c"_s, u"七里香"_s, audio(m4a(3)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A file of an earlier run, of the name the stopped recording would replace.
    const QByteArray earlier = "an earlier recording";
    QVERIFY(write_file(folder.filePath(u"稻香-小雨.m4a"_s), earlier));

    QProcess child;
    child.start(QStringLiteral(TERVALO_CLI),
                {u"get"_s, u"--json"_s, u"-o"_s, folder.path(), first, second, third});
    QVERIFY(child.waitForStarted());
    // Until the second recording's half body has begun to arrive, the server holding the rest.
    QByteArray said;
    bool midway = false;
    const QDeadlineTimer give_up(60'000);
    while (!midway && !give_up.hasExpired() && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            said += line;
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            midway =
                midway || (event[u"event"_s] == u"progress"_s && event[u"index"_s].toInt() == 2 &&
                           event[u"received"_s].toInteger() > 0);
        }
    }
    QVERIFY2(midway, said);

    ::kill(pid_t(child.processId()), signal);
    QVERIFY(child.waitForFinished(30'000));
    said += child.readAllStandardOutput();

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exit_code);
    // No partial file, no temporary file; the earlier files as they were; nothing after.
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"晴天-小雨.m4a"_s, u"稻香-小雨.m4a"_s}));
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨.m4a"_s)) == first_body);
    QCOMPARE(file_bytes(folder.filePath(u"稻香-小雨.m4a"_s)), earlier);
    QCOMPARE(server.hits("/play?s=c"), 0);

    Run run;
    run.out = said;
    QCOMPARE(run.event_names(),
             (QStringList{u"started"_s, u"saved"_s, u"started"_s, u"failed"_s, u"finished"_s}));
    const QList<QJsonObject> events = run.events();
    QCOMPARE(events[events.size() - 2][u"kind"_s].toString(), u"stopped"_s);
    QCOMPARE(events.last()[u"stopped"_s].toBool(), true);
#endif
}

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
    QTest::newRow("missing folder")
        << QStringList{u"get"_s, u"-o"_s, u"{folder}/nowhere"_s, u"{link}"_s} << u"文件夹不存在"_s;
    QTest::newRow("folder is a file")
        << QStringList{u"user"_s, u"--output"_s, u"{file}"_s, u"{link}"_s} << u"不是文件夹"_s;
    QTest::newRow("-o without a folder") << QStringList{u"get"_s, u"{link}"_s, u"-o"_s} << u"-o"_s;
    QTest::newRow("info saves nothing")
        << QStringList{u"info"_s, u"-o"_s, u"{folder}"_s, u"{link}"_s} << u"o"_s;
    QTest::newRow("stall limit of 0")
        << QStringList{u"get"_s, u"--stall-limit"_s, u"0"_s, u"{link}"_s} << u"--stall-limit"_s;
    QTest::newRow("page limit not a number")
        << QStringList{u"get"_s, u"--page-limit"_s, u"64M"_s, u"{link}"_s} << u"--page-limit"_s;
}

void TestCli::usage_errors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u"a file"_s);
    QVERIFY(write_file(file, "not a folder"));
    for (QString& argument : arguments)
        argument.replace(u"{folder}"_s, folder.path())
            .replace(u"{file}"_s, file)
            .replace(u"{link}"_s, link);

    const Run run = run_cli(arguments, folder.path());

    EXPECT_EXIT(run, 2);
    QVERIFY2(run.out.isEmpty(), run.out);
    QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err);
    QVERIFY2(run.err.contains("--help"), run.err);
    QCOMPARE(server.hits("/play?s=a"), 0);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a file"_s});
}

void TestCli::help_and_version_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("said"); // parts of what standard output says

    QTest::newRow("--version") << QStringList{u"--version"_s}
                               << QStringList{u"tervalo-cli "_s + QStringLiteral(TERVALO_VERSION)};
    QTest::newRow("--help") << QStringList{u"--help"_s}
                            << QStringList{u"get"_s, u"user"_s, u"info"_s};
    QTest::newRow("get --help") << QStringList{u"get"_s, u"--help"_s}
                                << QStringList{u"--output"_s,           u"--json"_s,
                                               u"--stall-limit"_s,      u"--low-speed-bytes"_s,
                                               u"--low-speed-window"_s, u"--page-limit"_s};
    QTest::newRow("user -h") << QStringList{u"user"_s, u"-h"_s}
                             << QStringList{u"--song-page-base"_s};
}

void TestCli::help_and_version() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);

    const Run run = run_cli(arguments);

    EXPECT_EXIT(run, 0);
    for (const QString& part : said)
        QVERIFY2(QString::fromUtf8(run.out).contains(part), qPrintable(part));
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
