#include "downloads/file_names.h"
#include "downloads/media.h"
#include "downloads/single_download.h"
#include "downloads/status_texts.h"
#include "files.h"
#include "fixtures.h"
#include "pages/failure.h"
#include "test_server.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// Short enough for a test, long enough for any local answer that does come.
constexpr std::chrono::milliseconds stall_limit = 300ms;

// Every byte value, in an order that a shifted or repeated chunk would not reproduce.
QByteArray all_byte_values(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20240611);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

Response media(const QByteArray& body) {
    return {.content_type = "audio/mp4", .body = body};
}

} // namespace

class TestMedia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trust_test_ca(); }

    void safe_file_name_data();
    void safe_file_name();
    void media_file_path_data();
    void media_file_path();

    void save_media_data();
    void save_media();
    void save_media_follows_redirect();
    void save_media_error_status_data();
    void save_media_error_status();
    void save_media_broken_transfer_data();
    void save_media_broken_transfer();
    void save_media_refused_redirect_data();
    void save_media_refused_redirect();
    void save_media_non_web_address_data();
    void save_media_non_web_address();
    void save_media_missing_folder();
    void save_media_onto_a_folder();
    void save_media_compressed_unasked();
    void save_media_untrusted_certificate();

    void download_data();
    void download();
    void download_media_fails_data();
    void download_media_fails();
    void download_page_unreadable_data();
    void download_page_unreadable();
};

void TestMedia::safe_file_name_data() {
    QTest::addColumn<FileNameRules>("rules");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));

    QTest::newRow("posix: separators") << FileNameRules::posix << u"a/b\\c/"_s << u"a_b_c_"_s;
    QTest::newRow("posix: Windows-only characters kept")
        << FileNameRules::posix << u"<>:\"|?*"_s << u"<>:\"|?*"_s;
    QTest::newRow("posix: dots kept") << FileNameRules::posix << u".."_s << u".."_s;
    QTest::newRow("posix: parent and separator") << FileNameRules::posix << u"../x"_s << u".._x"_s;
    QTest::newRow("posix: control characters kept") << FileNameRules::posix << controls << controls;
    QTest::newRow("posix: CJK and emoji kept")
        << FileNameRules::posix << u"晴天-小雨🎤"_s << u"晴天-小雨🎤"_s;
    QTest::newRow("windows: separators") << FileNameRules::windows << u"a/b\\c/"_s << u"a_b_c_"_s;
    QTest::newRow("windows: reserved characters")
        << FileNameRules::windows << u"a<b>c:d\"e|f?g*h"_s << u"a_b_c_d_e_f_g_h"_s;
    QTest::newRow("windows: U+0000 to U+001F")
        << FileNameRules::windows << controls << QString(0x20, u'_');
    QTest::newRow("windows: space, DEL and dots kept")
        << FileNameRules::windows << u" \u007f.."_s << u" \u007f.."_s;
    QTest::newRow("windows: CJK and emoji kept")
        << FileNameRules::windows << u"晴天:小雨🎤"_s << u"晴天_小雨🎤"_s;
}

void TestMedia::safe_file_name() {
    QFETCH(FileNameRules, rules);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QCOMPARE(tervalo::safe_file_name(name, rules), expected);
}

void TestMedia::media_file_path_data() {
    QTest::addColumn<FileNameRules>("rules");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected"); // the file's name inside the folder

    QTest::newRow("plain") << FileNameRules::posix << u"晴天-小雨"_s << u".m4a"_s
                           << u"晴天-小雨.m4a"_s;
    QTest::newRow("parent folder")
        << FileNameRules::posix << u"../x"_s << u".m4a"_s << u".._x.m4a"_s;
    QTest::newRow("only dots") << FileNameRules::posix << u".."_s << u".mp4"_s << u"...mp4"_s;
    QTest::newRow("subfolder") << FileNameRules::posix << u"a/b"_s << u".mp4"_s << u"a_b.mp4"_s;
    QTest::newRow("absolute") << FileNameRules::posix << u"/etc/x"_s << u".m4a"_s
                              << u"_etc_x.m4a"_s;
    QTest::newRow("backslash") << FileNameRules::posix << u"..\\x"_s << u".m4a"_s << u".._x.m4a"_s;
    QTest::newRow("windows: drive")
        << FileNameRules::windows << u"C:\\x"_s << u".m4a"_s << u"C__x.m4a"_s;
}

void TestMedia::media_file_path() {
    QFETCH(FileNameRules, rules);
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = tervalo::media_file_path(folder.path(), name, extension, rules);
    QCOMPARE(path, folder.path() + u'/' + expected);
    // Resolving "." and ".." must not leave the folder either.
    QCOMPARE(QDir::cleanPath(path), folder.path() + u'/' + expected);
}

void TestMedia::save_media_data() {
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("compressing"); // the server deflates the body when asked to

    QTest::newRow("http, empty") << Tls::none << QByteArray() << false;
    QTest::newRow("http, text") << Tls::none << QByteArray("not really audio\r\n\0tail", 23)
                                << false;
    QTest::newRow("http, 4 MB of all byte values")
        << Tls::none << all_byte_values(4 << 20) << false;
    QTest::newRow("https, 4 MB of all byte values")
        << Tls::trusted << all_byte_values(4 << 20) << false;
    QTest::newRow("http, a server that compresses")
        << Tls::none << QByteArray("audio ").repeated(100'000) << true;
}

void TestMedia::save_media() {
    QFETCH(Tls, tls);
    QFETCH(QByteArray, body);
    QFETCH(bool, compressing);

    TestServer server(tls);
    Response response = media(body);
    response.deflate_if_accepted = compressing;
    server.serve("/rec/a.m4a?vkey=1", response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QVERIFY_THROWS_NO_EXCEPTION(
        tervalo::save_media(server.url("/rec/a.m4a?vkey=1"), folder.filePath(u"a.m4a"_s)));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QVERIFY(file_bytes(folder.filePath(u"a.m4a"_s)) == body);
}

void TestMedia::save_media_follows_redirect() {
    TestServer server;
    const QByteArray body = all_byte_values(100'000);
    server.serve("/rec/a.m4a", {.status = 302, .headers = {{"Location", "/cdn/a.m4a"}}});
    server.serve("/cdn/a.m4a", media(body));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QVERIFY_THROWS_NO_EXCEPTION(
        tervalo::save_media(server.url("/rec/a.m4a"), folder.filePath(u"a.m4a"_s)));
    QVERIFY(file_bytes(folder.filePath(u"a.m4a"_s)) == body);
    QCOMPARE(server.hits("/cdn/a.m4a"), 1);
}

void TestMedia::save_media_error_status_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("earlier_file");

    QTest::newRow("404") << 404 << false;
    QTest::newRow("404, earlier file") << 404 << true;
    QTest::newRow("500, earlier file") << 500 << true;
}

void TestMedia::save_media_error_status() {
    QFETCH(int, status);
    QFETCH(bool, earlier_file);

    TestServer server;
    server.serve(
        "/rec/a.m4a",
        {.status = status, .content_type = "text/html", .body = "<html>error page</html>"});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = all_byte_values(1000);
    if (earlier_file)
        QVERIFY(write_file(path, earlier));

    QVERIFY_THROWS_EXCEPTION(Failure, tervalo::save_media(server.url("/rec/a.m4a"), path));
    QCOMPARE(folder_entries(folder.path()), earlier_file ? QStringList{u"a.m4a"_s} : QStringList());
    if (earlier_file)
        QVERIFY(file_bytes(path) == earlier);
}

void TestMedia::save_media_broken_transfer_data() {
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<Behaviour>("behaviour");
    // Whether Qt notices a connection that ends before the Content-Length depends on how the
    // last bytes and the close arrive, so a transfer cut short is tried several times.
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("compressing"); // the server deflates the body when asked to

    QTest::newRow("reset midway") << Tls::none << Behaviour::reset_midway << 50 << false;
    QTest::newRow("https, reset midway") << Tls::trusted << Behaviour::reset_midway << 50 << false;
    QTest::newRow("reset midway, a server that compresses")
        << Tls::none << Behaviour::reset_midway << 5 << true;
    QTest::newRow("stall") << Tls::none << Behaviour::stall << 1 << false;
    QTest::newRow("stall half-way through the body")
        << Tls::none << Behaviour::stall_midway << 1 << false;
    QTest::newRow("closed before the headers")
        << Tls::none << Behaviour::close_before_headers << 1 << false;
}

void TestMedia::save_media_broken_transfer() {
    QFETCH(Tls, tls);
    QFETCH(Behaviour, behaviour);
    QFETCH(int, attempts);
    QFETCH(bool, compressing);

    TestServer server(tls);
    server.serve("/rec/a.m4a", {.content_type = "audio/mp4",
                                .body = all_byte_values(2 << 20),
                                .behaviour = behaviour,
                                .deflate_if_accepted = compressing});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = "the earlier recording";
    QVERIFY(write_file(path, earlier));

    for (int attempt = 0; attempt < attempts; ++attempt) {
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 tervalo::save_media(server.url("/rec/a.m4a"), path, stall_limit));
    }
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QCOMPARE(file_bytes(path), earlier);
}

void TestMedia::save_media_refused_redirect_data() {
    QTest::addColumn<Tls>("tls");
    // Where the recording's address sends the client; "PLAIN" stands for a plain HTTP server
    // that serves /cdn/a.m4a, "LOCAL_FILE" for the path of a readable file.
    QTest::addColumn<QByteArray>("location");

    QTest::newRow("to itself") << Tls::none << QByteArray("/rec/a.m4a");
    QTest::newRow("round two addresses") << Tls::none << QByteArray("/rec/b.m4a");
    QTest::newRow("from https to http") << Tls::trusted << QByteArray("PLAIN/cdn/a.m4a");
    QTest::newRow("to file: of a readable file") << Tls::none << QByteArray("file://LOCAL_FILE");
}

void TestMedia::save_media_refused_redirect() {
    QFETCH(Tls, tls);
    QFETCH(QByteArray, location);

    TestServer plain;
    plain.serve("/cdn/a.m4a", media("the recording"));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString local_file = elsewhere.filePath(u"a.m4a"_s);
    QVERIFY(write_file(local_file, "a local file"));
    location.replace("PLAIN", plain.base().toUtf8()).replace("LOCAL_FILE", local_file.toUtf8());
    TestServer server(tls);
    server.serve("/rec/a.m4a", {.status = 302, .headers = {{"Location", location}}});
    server.serve("/rec/b.m4a", {.status = 301, .headers = {{"Location", "/rec/a.m4a"}}});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = all_byte_values(1000);
    QVERIFY(write_file(path, earlier));

    QVERIFY_THROWS_EXCEPTION(Failure,
                             tervalo::save_media(server.url("/rec/a.m4a"), path, stall_limit));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QVERIFY(file_bytes(path) == earlier);
    QCOMPARE(plain.hits("/cdn/a.m4a"), 0);
}

void TestMedia::save_media_non_web_address_data() {
    // "PORT" stands for a server that serves /a.m4a, "LOCAL_FILE" for the path of a readable file.
    QTest::addColumn<QString>("address");

    QTest::newRow("file: of a readable file") << u"file://LOCAL_FILE"_s;
    QTest::newRow("file://localhost of a readable file") << u"file://localhostLOCAL_FILE"_s;
    QTest::newRow("ftp:") << u"ftp://127.0.0.1:PORT/a.m4a"_s;
    QTest::newRow("no scheme") << u"127.0.0.1:PORT/a.m4a"_s;
    QTest::newRow("no scheme, host name") << u"localhost:PORT/a.m4a"_s;
    QTest::newRow("no scheme, scheme-relative") << u"//127.0.0.1:PORT/a.m4a"_s;
    QTest::newRow("path of a readable file") << u"LOCAL_FILE"_s;
    QTest::newRow("empty") << QString();
}

void TestMedia::save_media_non_web_address() {
    QFETCH(QString, address);

    TestServer server;
    server.serve("/a.m4a", media("audio"));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString local_file = elsewhere.filePath(u"a.m4a"_s);
    QVERIFY(write_file(local_file, "audio"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    address.replace(u"PORT"_s, QString::number(server.port()));
    address.replace(u"LOCAL_FILE"_s, QFileInfo(local_file).absoluteFilePath());
    QVERIFY_THROWS_EXCEPTION(Failure, tervalo::save_media(address, folder.filePath(u"a.m4a"_s)));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    QCOMPARE(server.hits("/a.m4a"), 0);
}

void TestMedia::save_media_missing_folder() {
    TestServer server;
    server.serve("/a.m4a", media("audio"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QVERIFY_THROWS_EXCEPTION(
        Failure, tervalo::save_media(server.url("/a.m4a"), folder.filePath(u"missing/a.m4a"_s)));
    QCOMPARE(folder_entries(folder.path()), QStringList());
}

void TestMedia::save_media_onto_a_folder() {
    TestServer server;
    server.serve("/a.m4a", media("audio"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(u"a.m4a"_s));
    const QString inside = folder.filePath(u"a.m4a/kept"_s);
    QVERIFY(write_file(inside, "kept"));

    QVERIFY_THROWS_EXCEPTION(
        Failure, tervalo::save_media(server.url("/a.m4a"), folder.filePath(u"a.m4a"_s)));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QCOMPARE(folder_entries(folder.filePath(u"a.m4a"_s)), QStringList{u"kept"_s});
    QCOMPARE(file_bytes(inside), "kept");
}

void TestMedia::save_media_compressed_unasked() {
    TestServer server;
    server.serve("/a.m4a", {.content_type = "audio/mp4",
                            .headers = {{"Content-Encoding", "deflate"}},
                            .body = qCompress(QByteArray("audio ").repeated(1000)).sliced(4)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    QVERIFY(write_file(path, "the earlier recording"));

    // Saved as they came, those bytes would not be the recording.
    QVERIFY_THROWS_EXCEPTION(Failure, tervalo::save_media(server.url("/a.m4a"), path));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QCOMPARE(file_bytes(path), "the earlier recording");
}

void TestMedia::save_media_untrusted_certificate() {
    TestServer server(Tls::untrusted);
    server.serve("/a.m4a", media("audio"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QVERIFY_THROWS_EXCEPTION(
        Failure, tervalo::save_media(server.url("/a.m4a"), folder.filePath(u"a.m4a"_s)));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    QCOMPARE(server.hits("/a.m4a"), 0);
}

void TestMedia::download_data() {
    QTest::addColumn<QString>("song");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("expected"); // the file's name inside the folder
    QTest::addColumn<QByteArray>("body");

    const QByteArray audio_body = "audio " + all_byte_values(5000);
    const QByteArray video_body = "video " + all_byte_values(5000);
    QTest::newRow("audio only") << u"晴天"_s << true << false << u"晴天-小雨🎤.m4a"_s << audio_body;
    QTest::newRow("video only") << u"晴天"_s << false << true << u"晴天-小雨🎤.mp4"_s << video_body;
    QTest::newRow("both: the audio")
        << u"晴天"_s << true << true << u"晴天-小雨🎤.m4a"_s << audio_body;
    QTest::newRow("'/' in the song's name")
        << u"../AC/DC"_s << true << false << u".._AC_DC-小雨🎤.m4a"_s << audio_body;
}

void TestMedia::download() {
    QFETCH(QString, song);
    QFETCH(bool, audio);
    QFETCH(bool, video);
    QFETCH(QString, expected);
    QFETCH(QByteArray, body);

    TestServer server;
    server.serve("/rec/a.m4a", media("audio " + all_byte_values(5000)));
    server.serve("/rec/a.mp4", media("video " + all_byte_values(5000)));
    server.serve("/play?s=x", {.content_type = "text/html; charset=utf-8",
                               .body = song_page_html(audio ? server.url("/rec/a.m4a") : QString(),
                                                      video ? server.url("/rec/a.mp4") : QString(),
                                                      song, u"小雨🎤"_s)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingWindow window;

    QVERIFY_THROWS_NO_EXCEPTION(
        tervalo::download(window.services(), folder.path(), server.url("/play?s=x")));
    QCOMPARE(folder_entries(folder.path()), QStringList{expected});
    QVERIFY(file_bytes(folder.filePath(expected)) == body);
    QCOMPARE(window.statuses, (QStringList{status_text::downloading, status_text::finished}));
    QCOMPARE(window.boxes.size(), 1);
    QCOMPARE(window.boxes.first().first, u"解析成功"_s);
    QCOMPARE(window.boxes.first().second, u"文件下载完成,感谢使用"_s);
}

void TestMedia::download_media_fails_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("with_address");

    QTest::newRow("404 from the media address") << 404 << true;
    QTest::newRow("500 from the media address") << 500 << true;
    QTest::newRow("no media address") << 200 << false;
}

void TestMedia::download_media_fails() {
    QFETCH(int, status);
    QFETCH(bool, with_address);

    TestServer server;
    server.serve("/rec/a.m4a", {.status = status, .body = "error page"});
    const QString address = with_address ? server.url("/rec/a.m4a") : QString();
    server.serve("/play?s=x", {.content_type = "text/html; charset=utf-8",
                               .body = song_page_html(address, QString(), u"晴天"_s, u"小雨"_s)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingWindow window;

    QVERIFY_THROWS_EXCEPTION(
        Failure, tervalo::download(window.services(), folder.path(), server.url("/play?s=x")));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    QCOMPARE(window.statuses, QStringList{status_text::downloading});
    QVERIFY(window.boxes.isEmpty());
}

void TestMedia::download_page_unreadable_data() {
    QTest::addColumn<QString>("page_address"); // "SERVER/" stands for the server's base

    QTest::newRow("page without data") << u"SERVER/play?s=empty"_s;
    QTest::newRow("page without a song") << u"SERVER/play?s=home"_s;
    QTest::newRow("connection refused") << u"REFUSED"_s;
    QTest::newRow("not a web address") << u"play?s=x"_s;
}

void TestMedia::download_page_unreadable() {
    QFETCH(QString, page_address);

    TestServer server;
    server.serve("/rec/a.m4a", media("audio"));
    server.serve("/play?s=empty", {.content_type = "text/html", .body = "<html></html>"});
    server.serve("/play?s=home", {.content_type = "text/html",
                                  .body = "<script>window.__DATA__ = "
                                          "{\"data\":{\"ugclist\":[]}};</script>"});
    page_address.replace(u"SERVER/"_s, server.url("/"));
    page_address.replace(u"REFUSED"_s, refused_address());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingWindow window;

    QVERIFY_THROWS_EXCEPTION(Failure,
                             tervalo::download(window.services(), folder.path(), page_address));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    QVERIFY(window.statuses.isEmpty());
    QVERIFY(window.boxes.isEmpty());
    QCOMPARE(server.hits("/rec/a.m4a"), 0);
}

QTEST_GUILESS_MAIN(TestMedia)
#include "test_media.moc"
