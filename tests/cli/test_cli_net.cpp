// The console program's way to the server: the proxy it takes (--proxy, --no-proxy, the
// environment), what -v tells of each transfer, and share pages that answer an error status.
#include "cli_run.h"
#include "files.h"
#include "fixtures.h"
#include "test_main.h"
#include "test_server.h"

#include <QDir>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// A plain HTTP forward proxy on 127.0.0.1, on a thread of its own, that logs the request line
// of every request it forwards and whether it carried Proxy-Authorization. One connection at a
// time, each closed once its answer is relayed.
class LoggingProxy {
public:
    // Returns only once the thread has a port, so url() is valid straight away. `listening` lives
    // on this stack frame: the thread's last use of it is the store of true, which the constructor
    // waits for before it leaves.
    LoggingProxy() {
        std::atomic<bool> listening = false;
        thread_ = std::thread([this, &listening] {
            // The server and its sockets are made and used on this thread, as Qt asks of sockets;
            // the blocking waitFor calls do without an event loop.
            QTcpServer server;
            server.listen(QHostAddress::LocalHost);
            port_ = server.serverPort();
            listening = true;
            while (!done_) {
                // A round ends after 50 ms without a connection, so that a change of done_ is
                // noticed and the destructor's join() is not held up.
                if (!server.waitForNewConnection(50))
                    continue;
                // The socket is a child of `server`, but deleting it here first is allowed: it
                // leaves its parent's list, and the connection is gone before the next one is
                // taken.
                const std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
                relay(*client);
            }
        });
        while (!listening)
            std::this_thread::sleep_for(1ms);
    }
    // Not copied, as the thread holds `this`.
    LoggingProxy(const LoggingProxy&) = delete;
    LoggingProxy& operator=(const LoggingProxy&) = delete;
    ~LoggingProxy() {
        // Set before join(), or the thread's loop would have no reason to end. A relay under way
        // is finished first.
        done_ = true;
        thread_.join();
    }

    QString url() const { return u"http://127.0.0.1:%1"_s.arg(port_); }
    // The request lines forwarded, in order.
    QStringList requests() const {
        // The proxy's thread may be appending at this moment, so the copy is made under the lock.
        const QMutexLocker lock(&mutex_);
        return requests_;
    }
    // The Proxy-Authorization values received, in order.
    QList<QByteArray> authorizations() const {
        const QMutexLocker lock(&mutex_);
        return authorizations_;
    }

private:
    void relay(QTcpSocket& client) {
        QByteArray head;
        // The head may come in several pieces; it is complete at the blank line.
        while (!head.contains("\r\n\r\n") && client.waitForReadyRead(patient_ms))
            head += client.readAll();
        // Splitting at '\n' leaves a '\r' at the end of the lines, which trimmed() takes off
        // further down.
        QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
        if (lines.isEmpty())
            return;
        const QByteArray request_line = lines.takeFirst().trimmed();
        const QList<QByteArray> parts = request_line.split(' ');
        // value() gives an empty array where the line has fewer parts, where an index would be out
        // of range.
        const QUrl target = QUrl::fromEncoded(parts.value(1));
        QByteArray forwarded = parts.value(0) + ' ' +
                               target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                               " HTTP/1.1\r\n";
        {
            // Logged before the server is asked, so a client that has its answer finds its request
            // in requests(). The lock's own block ends before the network waits, which would
            // otherwise hold up a reader.
            const QMutexLocker lock(&mutex_);
            requests_ << QString::fromUtf8(request_line);
        }
        for (const QByteArray& line : lines) {
            // Header names are compared in lower case, since HTTP does not tell their case apart.
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "proxy-authorization") {
                const QMutexLocker lock(&mutex_);
                authorizations_ << line.mid(line.indexOf(':') + 1).trimmed();
            }
            // The proxy headers and Connection concern the hop between client and proxy only, so
            // they are left out; a Connection header of the proxy's own follows.
            if (!name.startsWith("proxy-") && name != "connection")
                forwarded += line.trimmed() + "\r\n";
        }
        // Asks the server to close after its answer. The loop below relies on that to find the
        // end, with no need to read Content-Length or chunks.
        forwarded += "Connection: close\r\n\r\n";
        QTcpSocket server;
        // An address that names no port means port 80.
        server.connectToHost(target.host(), quint16(target.port(80)));
        if (!server.waitForConnected(patient_ms))
            return;
        server.write(forwarded);
        server.waitForBytesWritten(patient_ms);
        // Relays until the server closes, or sends nothing for patient_ms.
        while (server.state() == QAbstractSocket::ConnectedState &&
               server.waitForReadyRead(patient_ms)) {
            client.write(server.readAll());
            client.waitForBytesWritten(patient_ms);
        }
        // Bytes that arrived together with the close are still in the buffer when the loop sees
        // the state change; without this the end of an answer could be lost.
        client.write(server.readAll());
        client.waitForBytesWritten(patient_ms);
        client.disconnectFromHost();
        // disconnectFromHost() may have finished at once, and waiting on a socket that is already
        // unconnected only earns a warning from Qt.
        if (client.state() != QAbstractSocket::UnconnectedState)
            client.waitForDisconnected(1000);
    }

    std::atomic<bool> done_ = false;
    // Written by the proxy's thread and read by url() on the test's.
    std::atomic<quint16> port_ = 0;
    // Guards the two lists below; mutable so that the const readers can lock it.
    mutable QMutex mutex_;
    QStringList requests_;
    QList<QByteArray> authorizations_;
    std::thread thread_;
};

// The program's environment in English, without a proxy of its own, plus `variables`.
QProcessEnvironment environment_with(const QList<std::pair<QString, QString>>& variables) {
    // The proxy variables are taken out first and `variables` put in after, so a row's own values
    // stay while a proxy set on the machine that runs the tests has no say.
    QProcessEnvironment environment = cli_environment();
    // The words of -v as written, in English.
    environment.insert(u"LANG"_s, u"en_US.UTF-8"_s);
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        environment.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    return environment;
}

// The lines of standard error that -v wrote, without their "* ".
QStringList verbose_lines(const Run& run) {
    // Other lines of standard error, such as retry notices, are left out; the order is kept.
    QStringList lines;
    for (const QString& line : run.error_lines())
        if (line.startsWith(u"* "_s))
            lines << line.mid(2);
    return lines;
}

// A song page and its audio that keep their connection open, as real servers do.
QString serve_kept_song(TestServer& server, const QString& id, const QString& song) {
    // For the id "a" the audio is at "/rec/a.m4a" and the page at "/play?s=a". The id must not be
    // empty: its first byte goes to m4a(), which gives songs of different ids different bytes.
    const QByteArray media_path = "/rec/" + id.toUtf8() + ".m4a";
    server.serve(media_path,
                 {.content_type = "audio/mp4", .body = m4a(id.toUtf8().at(0)), .keep_alive = true});
    const QByteArray page = "/play?s=" + id.toUtf8();
    server.serve(page, {.content_type = "text/html; charset=utf-8",
                        .body = song_page_html(server.url(media_path), {}, song, nick),
                        .keep_alive = true});
    return server.url(page);
}

// A page of an error status with no recording data in it, as servers send them.
Response error_page(int status, const QByteArray& retry_after = {}) {
    // With `retry_after` left empty the response has no such header at all, which the 408 row
    // below needs.
    Response response{.status = status,
                      .content_type = "text/html",
                      .body = "<html><body>Service Unavailable</body></html>"};
    if (!retry_after.isEmpty())
        response.headers.append({"Retry-After", retry_after});
    return response;
}

} // namespace

using Variables = QList<std::pair<QString, QString>>;
// The alias is needed for the macro: the comma within std::pair<QString, QString> would split its
// argument in two. The declarations stand outside any namespace because they specialize a template
// of Qt's.
Q_DECLARE_METATYPE(Variables)
Q_DECLARE_METATYPE(tervalo::test::Response)
Q_DECLARE_METATYPE(QList<tervalo::test::Response>)

class TestCliNet : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot named with _data first, to fill the table, then runs the slot of the
    // same name once for each row.
    void proxy_data();
    void proxy();
    void bad_proxy_options_data();
    void bad_proxy_options();
    void verbose_tells_each_step();
    void user_over_one_connection();
    void error_status_page_data();
    void error_status_page();
    void error_status_page_retried_data();
    void error_status_page_retried();
};

void TestCliNet::proxy_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Variables>("environment");
    QTest::addColumn<bool>("through_proxy");
    QTest::addColumn<QByteArray>("authorization"); // the Proxy-Authorization the proxy gets

    // "%1" stands for the proxy's host and port.
    const QString proxy = u"http://%1"_s;
    // A password distinctive enough for proxy() to search the output for it.
    const QString with_user = u"http://tervalo:secret-word@%1"_s;
    QTest::newRow("--proxy") << QStringList{u"--proxy"_s, proxy} << Variables{} << true
                             << QByteArray();
    QTest::newRow("--proxy without a scheme")
        << QStringList{u"--proxy"_s, u"%1"_s} << Variables{} << true << QByteArray();
    // Basic authentication sends the user and password joined by a colon, in Base64; the row
    // builds the value the same way.
    QTest::newRow("--proxy with a user")
        << QStringList{u"--proxy"_s, with_user} << Variables{} << true
        << "Basic " + QByteArray("tervalo:secret-word").toBase64();
    QTest::newRow("ALL_PROXY") << QStringList{} << Variables{{u"ALL_PROXY"_s, proxy}} << true
                               << QByteArray();
    QTest::newRow("all_proxy with a user")
        << QStringList{} << Variables{{u"all_proxy"_s, with_user}} << true
        << "Basic " + QByteArray("tervalo:secret-word").toBase64();
    QTest::newRow("all_proxy with a user and no scheme, as curl takes it")
        << QStringList{} << Variables{{u"all_proxy"_s, u"tervalo:secret-word@%1"_s}} << true
        << "Basic " + QByteArray("tervalo:secret-word").toBase64();
    QTest::newRow("NO_PROXY names the host")
        << QStringList{}
        << Variables{{u"ALL_PROXY"_s, proxy}, {u"NO_PROXY"_s, u"example.org, 127.0.0.1"_s}} << false
        << QByteArray();
    QTest::newRow("no_proxy names every host")
        << QStringList{} << Variables{{u"ALL_PROXY"_s, proxy}, {u"no_proxy"_s, u"*"_s}} << false
        << QByteArray();
    QTest::newRow("--no-proxy over ALL_PROXY")
        << QStringList{u"--no-proxy"_s} << Variables{{u"ALL_PROXY"_s, proxy}} << false
        << QByteArray();
    // The environment names another address than the logging proxy's, so the requests in its log
    // show that the option won.
    QTest::newRow("--proxy over ALL_PROXY")
        << QStringList{u"--proxy"_s, proxy} << Variables{{u"ALL_PROXY"_s, refused_address()}}
        << true << QByteArray();
}

// Looks at each run from three sides: the request lines the proxy logged, the hits the server
// counted, and what the program wrote with -v.
void TestCliNet::proxy() {
    QFETCH(QStringList, options);
    QFETCH(Variables, environment);
    QFETCH(bool, through_proxy);
    QFETCH(QByteArray, authorization);

    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    LoggingProxy proxy;
    const QString proxy_address = proxy.url().mid(int(qstrlen("http://")));
    for (QString& option : options)
        option.replace(u"%1"_s, proxy_address);
    // Changes this run's copy of the variables; the row in the table keeps its "%1".
    for (auto& [name, value] : environment)
        value.replace(u"%1"_s, proxy_address);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Run run = run_cli(QStringList{u"get"_s, u"-v"_s, u"--json"_s, u"-P"_s, folder.path()} +
                                options + QStringList{link},
                            {}, {}, environment_with(environment));

    EXPECT_EXIT(run, 0);
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨.m4a"_s)) == m4a(1));
    QVERIFY(run.event_names().contains(u"saved"_s));
    // Two transfers, the page and then its audio. A client sends a proxy the full address, so
    // `link` appears whole in the request line. Without the proxy the log must stay empty.
    const QStringList expected =
        through_proxy ? QStringList{u"GET "_s + link + u" HTTP/1.1"_s,
                                    u"GET "_s + server.url("/rec/a.m4a") + u" HTTP/1.1"_s}
                      : QStringList{};
    QCOMPARE(proxy.requests(), expected);
    // Holds on both ways, so an empty proxy log cannot come from a page that was not fetched.
    QCOMPARE(server.hits("/play?s=a"), 1);
    // Both requests have to carry the credentials, the one for the audio as well as the one for
    // the page.
    if (!authorization.isEmpty())
        QCOMPARE(proxy.authorizations(), (QList<QByteArray>{authorization, authorization}));
    else
        QVERIFY(proxy.authorizations().isEmpty());
    // -v names the proxy of each transfer, and never its user or password.
    const QString told = through_proxy ? u"proxy "_s + proxy.url() : u"no proxy"_s;
    // "no proxy" contains the word too, so the filter finds one line per transfer in either case.
    QCOMPARE(verbose_lines(run).filter(u"proxy"_s), (QStringList{told, told}));
    QVERIFY2(!run.err.contains("secret-word") && !run.out.contains("secret-word"), run.err);
    // The colon limits the search to a user name in an address, so that the program's own name
    // does not match.
    QVERIFY2(!run.err.contains("tervalo:"), run.err);
}

void TestCliNet::bad_proxy_options_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("problem");

    QTest::newRow("a scheme libcurl has no proxy of")
        << QStringList{u"--proxy"_s, u"ftp://127.0.0.1:21"_s} << u"--proxy 的值不对"_s;
    QTest::newRow("no host") << QStringList{u"--proxy"_s, u"http://"_s} << u"--proxy 的值不对"_s;
    // The value of --proxy is a valid one here, so what is refused is the pair.
    QTest::newRow("both") << QStringList{u"--proxy"_s, u"http://127.0.0.1:1"_s, u"--no-proxy"_s}
                          << u"--proxy 和 --no-proxy 不能同时使用"_s;
}

void TestCliNet::bad_proxy_options() {
    QFETCH(QStringList, options);
    QFETCH(QString, problem);

    // Names under .example are reserved and lead to no host; the run has to stop at its options,
    // before the link matters.
    const Run run = run_cli(QStringList{u"info"_s} + options + QStringList{u"http://x.example/"_s});

    // 2 is for wrong usage, apart from the 1 that a failed download ends with in
    // error_status_page().
    EXPECT_EXIT(run, 2);
    QVERIFY2(run.error_lines().value(0).contains(problem), run.err);
}

void TestCliNet::verbose_tells_each_step() {
    TestServer server;
    const QString first = serve_kept_song(server, u"a"_s, u"晴天"_s);
    const QString second = serve_kept_song(server, u"b"_s, u"稻香"_s);
    // The first link is a short one whose redirect carries a user and password; the second
    // carries its own.
    server.serve("/s/short",
                 {.status = 302,
                  .headers = {{"Location",
                               first.toUtf8().replace("http://", "http://tervalo:secret-word@")}},
                  .keep_alive = true});
    // replace() changes a string in place, hence the copy: `second` is still needed as it is for
    // the expected steps.
    const QString second_with_user =
        QString(second).replace(u"http://"_s, u"http://tervalo:secret-word@"_s);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Run run = run_cli({u"get"_s, u"--verbose"_s, u"-P"_s, folder.path(),
                             server.url("/s/short"), second_with_user},
                            {}, {}, environment_with({}));

    EXPECT_EXIT(run, 0);
    QCOMPARE(run.lines().size(), 2);
    QVERIFY2(!run.err.contains("secret-word") && !run.err.contains("tervalo:"), run.err);
    // Four transfers make five requests: the short link and the page it redirects to are one
    // transfer, so "no proxy" and "timings" come four times and "GET" five. The addresses are
    // expected without the user and password that were given with them.
    const QStringList told = verbose_lines(run);
    const QString port = QString::number(server.port());
    const QString opened = u"connection to 127.0.0.1 port "_s + port + u" opened"_s;
    const QString reused = u"connection to 127.0.0.1 port "_s + port + u" reused"_s;
    // One worker, one connection kept from the first request to the last.
    const QStringList steps{u"no proxy"_s,
                            u"GET "_s + server.url("/s/short"),
                            opened,
                            u"HTTP/1.1 302 Found"_s,
                            u"redirect to "_s + first,
                            u"GET "_s + first,
                            reused,
                            u"HTTP/1.1 200 OK"_s,
                            u"timings"_s,
                            u"no proxy"_s,
                            u"GET "_s + server.url("/rec/a.m4a"),
                            reused,
                            u"HTTP/1.1 200 OK"_s,
                            u"timings"_s,
                            u"no proxy"_s,
                            u"GET "_s + second,
                            reused,
                            u"HTTP/1.1 200 OK"_s,
                            u"timings"_s,
                            u"no proxy"_s,
                            u"GET "_s + server.url("/rec/b.m4a"),
                            reused,
                            u"HTTP/1.1 200 OK"_s,
                            u"timings"_s};
    // The times differ from run to run, so each timings line is checked for its form and then cut
    // down to one word, which lets the whole list be compared, order included.
    QStringList shown = told;
    static const QRegularExpression timings(
        uR"(^timings: name lookup \d+\.\d{3} s, connect \d+\.\d{3} s, TLS \d+\.\d{3} s, first byte \d+\.\d{3} s, total \d+\.\d{3} s$)"_s);
    for (QString& line : shown) {
        if (line.startsWith(u"timings"_s)) {
            QVERIFY2(timings.match(line).hasMatch(), qPrintable(line));
            line = u"timings"_s;
        }
    }
    QCOMPARE(shown, steps);
    // The server's own count, to confirm what the "reused" lines claim.
    QCOMPARE(server.connections(), 1);
}

// The home page, its song pages and their recordings, all on one host that keeps connections
// open, come over one connection with one job: the home page's is reused for the songs.
void TestCliNet::user_over_one_connection() {
    TestServer server;
    const QStringList songs{u"晴天"_s, u"稻香"_s, u"夜曲"_s};
    QStringList ids;
    for (const QString& song : songs) {
        // The size is taken before the append, so the ids are "1", "2" and "3".
        ids << u"%1"_s.arg(ids.size() + 1);
        serve_kept_song(server, ids.last(), song);
    }
    // The home page is built from ids, not links, so --song-page-base has to point the program at
    // this server for the song pages.
    server.serve("/home?u=x",
                 {.content_type = "text/html", .body = home_page_html(ids), .keep_alive = true});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // One job, since a second worker could open a connection of its own.
    const Run run = run_cli({u"user"_s, u"-j"_s, u"1"_s, u"-P"_s, folder.path(),
                             u"--song-page-base"_s, server.base(), server.url("/home?u=x")});

    EXPECT_EXIT(run, 0);
    // Listed by the code points of their first characters, not in the order they were served.
    QCOMPARE(folder_entries(folder.path()),
             (QStringList{u"夜曲-小雨.m4a"_s, u"晴天-小雨.m4a"_s, u"稻香-小雨.m4a"_s}));
    QCOMPARE(server.hits("/home?u=x"), 1);
    // One connection for seven requests: the home page, three song pages and three recordings.
    QCOMPARE(server.connections(), 1);
}

void TestCliNet::error_status_page_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("requests"); // of the page, in the end

    // `requests` counts the first run's only: 503 with one retry makes 1 + 1 = 2, while a 404
    // stays at 1 whatever --retries allows.
    QTest::newRow("404") << 404 << 0 << 1;
    QTest::newRow("404 is never retried") << 404 << 2 << 1;
    QTest::newRow("503 without retries") << 503 << 0 << 1;
    QTest::newRow("503 retried") << 503 << 1 << 2;
}

void TestCliNet::error_status_page() {
    QFETCH(int, status);
    QFETCH(int, retries);
    QFETCH(int, requests);

    TestServer server;
    // Retry-After: 0, so that a retry waits for nothing.
    server.serve("/play?s=gone", error_page(status, "0"));
    const QString link = server.url("/play?s=gone");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Run lines =
        run_cli({u"get"_s, u"--retries"_s, QString::number(retries), u"-P"_s, folder.path(), link});
    // Run without --retries, so it adds exactly one request, whatever the status: the 503 row with
    // a retry ends at 2 + 1 = 3 hits.
    const Run json = run_cli({u"get"_s, u"--json"_s, u"-P"_s, folder.path(), link});

    EXPECT_EXIT(lines, 1);
    EXPECT_EXIT(json, 1);
    QCOMPARE(server.hits("/play?s=gone"), requests + 1);
    const QString sentence = u"分享页面返回 %1"_s.arg(status);
    // The last line, because a retried 503 writes a notice of its retry before it. What follows
    // the opening bracket is not compared.
    QVERIFY2(lines.error_lines().constLast().startsWith(u"下载失败："_s + sentence + u"（"_s),
             lines.err);
    const QList<QJsonObject> events = json.events();
    QCOMPARE(events.constLast()[u"event"_s].toString(), u"finished"_s);
    // "finished" closes the events, so the failure is the one just before it.
    const QJsonObject failed = events[events.size() - 2];
    QCOMPARE(failed[u"event"_s].toString(), u"failed"_s);
    QCOMPARE(failed[u"kind"_s].toString(), u"page_status"_s);
    QCOMPARE(failed[u"sentence"_s].toString(), sentence);
    QVERIFY(folder_entries(folder.path()).isEmpty());
}

void TestCliNet::error_status_page_retried_data() {
    QTest::addColumn<QList<Response>>("answers"); // of the share page before the real one
    QTest::addColumn<QList<int>>("delays");       // the waits told

    // The delays are in seconds, one for each error answer: Retry-After sets the wait where it can
    // be read as a number or a date, and a date in the past means no wait.
    QTest::newRow("503 twice, Retry-After in seconds")
        << QList<Response>{error_page(503, "0"), error_page(503, "0")} << QList<int>{0, 0};
    QTest::newRow("503, Retry-After a date gone by")
        << QList<Response>{error_page(503, "Wed, 21 Oct 2015 07:28:00 GMT")} << QList<int>{0};
    QTest::newRow("429, Retry-After longer than the first delay")
        << QList<Response>{error_page(429, "2")} << QList<int>{2};
    // Without a usable Retry-After the program's own first delay applies, 1 second as this row and
    // the next expect.
    QTest::newRow("408, no Retry-After") << QList<Response>{error_page(408)} << QList<int>{1};
    QTest::newRow("502, a Retry-After that is no time")
        << QList<Response>{error_page(502, "soon")} << QList<int>{1};
}

void TestCliNet::error_status_page_retried() {
    QFETCH(QList<Response>, answers);
    QFETCH(QList<int>, delays);

    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(3)));
    // serve_song() has already set up the page and the audio; this replaces the page's answers,
    // with the real page last, and leaves `link` valid.
    server.serve_in_turn("/play?s=a",
                         answers + QList<Response>{{.content_type = "text/html; charset=utf-8",
                                                    .body = song_page_html(server.url("/rec/a.m4a"),
                                                                           {}, u"晴天"_s, nick)}});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // Two retries are just enough for the longest row, which has two error answers before the
    // page.
    const Run run = run_cli({u"get"_s, u"--retries"_s, u"2"_s, u"-P"_s, folder.path(), link});

    EXPECT_EXIT(run, 0);
    QVERIFY(file_bytes(folder.filePath(u"晴天-小雨.m4a"_s)) == m4a(3));
    QCOMPARE(server.hits("/play?s=a"), int(answers.size()) + 1);
    // `delays` and `answers` run in parallel. The first row gives "0 秒后第 1 次重试：分享页面返回 503" and
    // then the same with 第 2 次.
    QStringList told;
    for (qsizetype k = 0; k < delays.size(); ++k)
        told << u"%1 秒后第 %2 次重试：分享页面返回 %3"_s.arg(delays[k]).arg(k + 1).arg(
            answers[k].status);
    QStringList notices = run.error_lines();
    // Cuts off the detail in brackets; a line without a bracket is kept whole, as left() returns
    // all of a QString for -1.
    for (QString& notice : notices)
        notice = notice.left(notice.indexOf(u"（"_s));
    // All lines of standard error are compared, so one notice too many fails as well.
    QCOMPARE(notices, told);
}

TERVALO_TEST_GUILESS_MAIN(TestCliNet)
#include "test_cli_net.moc"
