// Continuing a broken download (-c) and the shared rate limit (--limit-rate), as people run
// them: the built tervalo-cli against the local test server, whose recordings break off midway
// and are then served in ranges or whole.
#include "cli_run.h"
#include "files.h"
#include "system/origin_mark.h"
#include "test_main.h"
#include "test_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

const QString song = u"晴天"_s;
// The song's name, a dash and the singer's; a second recording of that name gets " (2)" before the
// extension.
const QString saved_name = u"晴天-小雨.m4a"_s;
// The first name tried for a partial file. When it is taken, a number goes in before ".part", as
// in ".晴天-小雨.m4a.2.part".
const QString partial_name = u".晴天-小雨.m4a.part"_s;
// Holds for the default id "a" of serve_in_turn() only; a recording "b" is at "/rec/b.m4a".
const QByteArray media_path = "/rec/a.m4a";
// The quotes belong to the value: HTTP has an ETag in quotes, and If-Range must repeat it with
// them.
const QByteArray etag = "\"v1\"";

// Half of `body`, then nothing until the client gives up (--stall-limit).
Response broken_off(const QByteArray& body, const Headers& headers) {
    // `body` is given whole, and the tests expect its first body.size() / 2 bytes in the partial
    // file: 150'000 of 300'000.
    return {.content_type = "audio/mp4",
            .headers = headers,
            .body = body,
            .behaviour = Behaviour::stall_midway};
}

// A request with Range gets the part it asks for, one without gets all of `body`. `headers`
// carries the validator, if there is to be one.
Response ranged(const QByteArray& body, const Headers& headers) {
    return {.content_type = "audio/mp4", .headers = headers, .body = body, .serve_ranges = true};
}

// Whether the files of `folder` keep the marks that a partial file's validator is kept in;
// without them nothing is kept to continue (Wine's folders keep no Zone.Identifier streams).
bool keeps_marks(const QTemporaryDir& folder) {
    // Finds out by trying: writes a mark to a file of its own and reads it back. The probe is
    // removed again, since the tests compare the folder's entries exactly.
    const QString probe = folder.filePath(u"probe"_s);
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    write_origin_mark(probe, {.media_url = u"http://127.0.0.1/a"_s,
                              .page_url = u"http://127.0.0.1/p"_s,
                              .validator = u"\"v1\""_s});
    const bool kept = read_origin_mark(probe).has_value();
    QFile::remove(probe);
    return kept;
}

// Serves "晴天" by 小雨 whose audio answers `responses` in turn; returns the share link. Each
// `id` is another recording of that name, its audio at "/rec/<id>.m4a".
QString serve_in_turn(TestServer& server, const QList<Response>& responses,
                      const QString& id = u"a"_s) {
    // The page is served without audio, as that is set up on the next line. Its path has to be the
    // one the page names, or the program would ask for an address that has no answer.
    const QString link = serve_song(server, id, song, std::nullopt);
    server.serve_in_turn("/rec/" + id.toUtf8() + ".m4a", responses);
    return link;
}

// Writes `bytes` over the start of the file at `path`, which keeps its length and its marks.
bool overwrite_start(const QString& path, const QByteArray& bytes) {
    // ReadWrite leaves the content in place, where WriteOnly alone would empty the file. Empty
    // `bytes` write nothing and still succeed, which a row without damage makes use of.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size();
}

// `folder`'s entries in the order of QStringList::sort, whatever order the folder lists them in.
QStringList sorted_entries(const QString& folder) {
    QStringList entries = folder_entries(folder);
    entries.sort();
    return entries;
}

// Brings an expected list into the same order as sorted_entries(), so that neither side depends on
// how the names are written down.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// The detail of the run's failure, as --json tells it.
QString failure_message(const Run& run) {
    // Needs a run with --json. With no failure among the events it returns an empty string, so a
    // contains() check on it fails as it should.
    for (const QJsonObject& event : run.events()) {
        if (event[u"event"_s].toString() == u"failed"_s)
            return event[u"message"_s].toString();
    }
    return {};
}

// The stall limit of half a second is what ends a broken_off() answer, so the broken runs stay
// short. `+` binds tighter than `<<`, so the link is appended last, after the options.
Run get(const QTemporaryDir& folder, const QString& link, const QStringList& options) {
    return run_cli(QStringList{u"get"_s, u"--no-progress"_s, u"--stall-limit"_s, u"0.5"_s, u"-o"_s,
                               folder.path()} +
                       options
                   << link);
}

} // namespace

Q_DECLARE_METATYPE(tervalo::test::Response)

class TestCliResume : public QObject {
    Q_OBJECT

private slots:
    // Each test has a server and a folder of its own, so none of them depends on another having
    // run.
    void continues_where_it_broke_data();
    void continues_where_it_broke();
    void starts_again_data();
    void starts_again();
    void keeps_nothing_data();
    void keeps_nothing();
    void continued_file_failing_its_check_is_fetched_again_data();
    void continued_file_failing_its_check_is_fetched_again();
    void validator_outside_the_grammar_is_never_sent_data();
    void validator_outside_the_grammar_is_never_sent();
    void own_file_at_the_partials_name_is_kept();
    void recordings_of_one_name_keep_a_partial_each();
    void no_name_left_for_the_partial();
    void whole_download_without_c_removes_the_partial();
    void limited_rate_saves_every_recording();
    void limited_rate_keeps_the_answers_failure_data();
    void limited_rate_keeps_the_answers_failure();
};

void TestCliResume::continues_where_it_broke_data() {
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("if_range");

    const QByteArray date = "Wed, 21 Oct 2015 07:28:00 GMT";
    // `if_range` is the validator the second run has to send back, exactly as the server gave it.
    QTest::newRow("ETag") << Headers{{"ETag", etag}} << etag;
    QTest::newRow("Last-Modified") << Headers{{"Last-Modified", date}} << date;
    QTest::newRow("a weak ETag, which If-Range cannot take: Last-Modified")
        << Headers{{"ETag", "W/\"v1\""}, {"Last-Modified", date}} << date;
}

// Two runs on one folder: the first breaks off and leaves half the file with its validator, the
// second asks for the rest by them. They use the short and the long name of the option.
void TestCliResume::continues_where_it_broke() {
    QFETCH(Headers, headers);
    QFETCH(QByteArray, if_range);

    const QByteArray body = m4a(1, 300'000);
    TestServer server;
    // The answers are given in order, so the first run meets the break and the second the server
    // that takes ranges.
    const QString link = serve_in_turn(server, {broken_off(body, headers), ranged(body, headers)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");

    const Run broken = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(broken, 1);
    // Nothing but the partial file: in particular no file under the final name that could pass for
    // a whole recording.
    QCOMPARE(folder_entries(folder.path()), QStringList{partial_name});
    QCOMPARE(file_bytes(folder.filePath(partial_name)), body.first(body.size() / 2));

    const Run continued = get(folder, link, {u"--continue"_s});
    EXPECT_EXIT(continued, 0);
    QCOMPARE(folder_entries(folder.path()), QStringList{saved_name});
    QCOMPARE(file_bytes(folder.filePath(saved_name)), body);
    // The line end added here lets the patterns below match a header that stands last in the head
    // too.
    const QByteArray asked = server.request_head(media_path) + "\r\n";
    // An open-ended range from the first missing byte: with 150'000 bytes kept of 300'000 it reads
    // "bytes=150000-".
    QVERIFY2(asked.contains("\r\nRange: bytes=" + QByteArray::number(body.size() / 2) + "-\r\n"),
             asked);
    QVERIFY2(asked.contains("\r\nIf-Range: " + if_range + "\r\n"), asked);
    // The second half only, once.
    QCOMPARE(server.hits(media_path), 2);
    // The two halves add up to one body, so no byte was sent twice.
    QCOMPARE(server.body_bytes_sent(media_path), qint64(body.size()));
}

void TestCliResume::starts_again_data() {
    QTest::addColumn<QByteArray>("body");      // the recording as the server has it now
    QTest::addColumn<QList<Response>>("then"); // what the server answers after the break
    // Counts the broken first request too: 2 where the next answer is the whole recording, 3 where
    // an answer is refused and the whole has to be asked for.
    QTest::addColumn<int>("requests");

    const QByteArray before = m4a(1, 300'000);
    const QByteArray changed = m4a(2, 320'000);
    const Headers same{{"ETag", etag}};
    // The partial file's "v1" no longer matches, so the server ignores the range and sends
    // everything; the program must replace its half, not add to it.
    QTest::newRow("another version: a 200 for If-Range")
        << changed << QList<Response>{ranged(changed, {{"ETag", "\"v2\""}})} << 2;
    QTest::newRow("a server that takes no ranges: a 200")
        << before << QList<Response>{audio(before)} << 2;
    // The range starts at 0, not at the half asked for. Appended to the part kept, it would repeat
    // the first half.
    QTest::newRow("a 206 of another range: asked again whole")
        << before
        << QList<Response>{Response{
                               .status = 206,
                               .content_type = "audio/mp4",
                               .headers = {{"ETag", etag},
                                           {"Content-Range",
                                            "bytes 0-" + QByteArray::number(before.size() - 1) +
                                                '/' + QByteArray::number(before.size())}},
                               .body = before},
                           audio(before)}
        << 3;
    // Same length, so that the rest of it fits the part kept from the first.
    const QByteArray same_length = m4a(3, 300'000);
    // The lengths fit, so a file joined from both versions would have the right size; only the
    // ETag of the 206 tells them apart. This one response answers both later requests, the first
    // with a range and the second whole.
    Response ignoring_if_range = ranged(same_length, {{"ETag", "\"v2\""}});
    ignoring_if_range.ignore_if_range = true;
    QTest::newRow("a 206 of another version, If-Range ignored: asked again whole")
        << same_length << QList<Response>{ignoring_if_range} << 3;
    // The bytes would fit here, but without a validator in the 206 nothing shows that they belong
    // to the same version.
    Response without_validator = ranged(before, {});
    without_validator.ignore_if_range = true;
    QTest::newRow("a 206 without a validator: asked again whole")
        << before << QList<Response>{without_validator} << 3;
    QTest::newRow("a 416: asked again whole")
        << before << QList<Response>{Response{.status = 416, .headers = same}, audio(before)} << 3;
}

void TestCliResume::starts_again() {
    QFETCH(QByteArray, body);
    QFETCH(QList<Response>, then);
    QFETCH(int, requests);

    // Has to be the recording that the rows call `before`, since they are built around its length
    // and its bytes.
    const QByteArray before = m4a(1, 300'000);
    TestServer server;
    const QString link =
        serve_in_turn(server, QList<Response>{broken_off(before, {{"ETag", etag}})} + then);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");
    const Run broken = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(broken, 1);
    QCOMPARE(folder_entries(folder.path()), QStringList{partial_name});

    const Run run = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(run, 0);
    QCOMPARE(folder_entries(folder.path()), QStringList{saved_name});
    // Compared with what the server has now, which in some rows is not what the first run began
    // with.
    QCOMPARE(file_bytes(folder.filePath(saved_name)), body);
    QCOMPARE(server.hits(media_path), requests);
    // The last request asked for the whole, or was answered with it.
    if (requests == 3)
        QVERIFY(!server.request_head(media_path).contains("Range:"));
}

void TestCliResume::keeps_nothing_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Headers>("headers");

    // The ETag would do to continue by; it is the missing option that leaves nothing behind.
    QTest::newRow("without -c") << QStringList{} << Headers{{"ETag", etag}};
    QTest::newRow("no validator to continue by") << QStringList{u"-c"_s} << Headers{};
    // The values in this and the next rows reach the program but are not well-formed, so they
    // count as no validator.
    QTest::newRow("an ETag outside HTTP's grammar, unquoted")
        << QStringList{u"-c"_s} << Headers{{"ETag", "v1"}};
    QTest::newRow("an ETag with a control character")
        << QStringList{u"-c"_s} << Headers{{"ETag", "\"v\x01\""}};
    QTest::newRow("a Last-Modified in an obsolete form")
        << QStringList{u"-c"_s} << Headers{{"Last-Modified", "Sunday, 06-Nov-94 08:49:37 GMT"}};
}

// No need to skip where the folder keeps no marks, as an empty folder after the break is what is
// expected there too.
void TestCliResume::keeps_nothing() {
    QFETCH(QStringList, options);
    QFETCH(Headers, headers);

    const QByteArray body = m4a(1, 300'000);
    TestServer server;
    const QString link = serve_in_turn(server, {broken_off(body, headers), ranged(body, headers)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // Breaks off like the first run of the other tests, but has to clean up after itself.
    const Run broken = get(folder, link, options);
    EXPECT_EXIT(broken, 1);
    QCOMPARE(folder_entries(folder.path()), QStringList{});

    // Nothing to continue: the next run with -c asks for the whole.
    const Run run = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(run, 0);
    QVERIFY(!server.request_head(media_path).contains("Range:"));
    QCOMPARE(file_bytes(folder.filePath(saved_name)), body);
}

void TestCliResume::continued_file_failing_its_check_is_fetched_again_data() {
    // Damage is done to the kept file between the runs, so the range the server sends is right and
    // only the joined file is wrong.
    QTest::addColumn<QByteArray>("damage");    // written over the start of the partial file
    QTest::addColumn<QList<Response>>("then"); // what the server answers after the break
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("kept"); // the fetch from the start broke, and its bytes are kept

    const QByteArray body = m4a(1, 300'000);
    const QList<Response> whole{ranged(body, {{"ETag", etag}})};
    QTest::newRow("its start no recording's: saved from the start")
        << QByteArray("<!DOCTYPE html>") << whole << true << false;
    // Still a box's start, but the boxes after it no longer end with the body.
    QTest::newRow("its first box's size changed: saved from the start")
        << QByteArray::fromHex("00000fff") << whole << true << false;
    // The first answer is the rest, which fails together with the damaged start. The second is the
    // fetch from the start, which stalls, and its half replaces the damaged one.
    QTest::newRow("fetched again, broken again: its bytes kept anew")
        << QByteArray("<!DOCTYPE html>")
        << QList<Response>{whole.first(), broken_off(body, {{"ETag", etag}})} << false << true;
    // The same version by its ETag, but its end missing: the last box runs past the body.
    const QByteArray short_body = body.first(body.size() - 1000);
    // No damage to the kept part: the server's recording itself lacks its last 1000 bytes. The
    // joined file and the one fetched whole both fail the check, so nothing is saved and nothing
    // kept.
    QTest::newRow("the rest cut short, and the whole after it")
        << QByteArray() << QList<Response>{ranged(short_body, {{"ETag", etag}})} << false << false;
}

void TestCliResume::continued_file_failing_its_check_is_fetched_again() {
    QFETCH(QByteArray, damage);
    QFETCH(QList<Response>, then);
    QFETCH(bool, saved);
    QFETCH(bool, kept);

    // The same bytes as in the rows, which the comparisons at the end rely on.
    const QByteArray body = m4a(1, 300'000);
    TestServer server;
    const QString link =
        serve_in_turn(server, QList<Response>{broken_off(body, {{"ETag", etag}})} + then);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");
    const Run broken = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(broken, 1);
    QCOMPARE(folder_entries(folder.path()), QStringList{partial_name});
    QVERIFY(overwrite_start(folder.filePath(partial_name), damage));

    const Run run = get(folder, link, {u"-c"_s, u"--json"_s});
    EXPECT_EXIT(run, saved ? 0 : 1);
    // Its rest asked for and refused, then the whole asked for, in the same run.
    QCOMPARE(server.hits(media_path), 3);
    // Looks at the last request, the one that fetches from the start.
    QVERIFY(!server.request_head(media_path).contains("Range:"));
    if (saved) {
        QCOMPARE(folder_entries(folder.path()), QStringList{saved_name});
        QCOMPARE(file_bytes(folder.filePath(saved_name)), body);
        return;
    }
    // The failure tells of the partial file that was dropped.
    QVERIFY2(failure_message(run).contains(partial_name), qPrintable(failure_message(run)));
    QCOMPARE(folder_entries(folder.path()), kept ? QStringList{partial_name} : QStringList{});
    if (kept)
        QCOMPARE(file_bytes(folder.filePath(partial_name)), body.first(body.size() / 2));
}

void TestCliResume::validator_outside_the_grammar_is_never_sent_data() {
    QTest::addColumn<QString>("validator"); // that the partial file's mark is given

    // The line break would end the If-Range header and begin a header of the mark's choosing, were
    // the value sent as it is.
    QTest::newRow("CR LF and a header") << u"\"v1\"\r\nX-Injected: yes"_s;
    QTest::newRow("LF and a header") << u"\"v1\"\nX-Injected: yes"_s;
    QTest::newRow("unquoted") << u"v1"_s;
}

// The server's ETag is well-formed, so the first run keeps its part as usual. The bad value is
// then written into the file's mark, as if the mark had been changed between the runs.
void TestCliResume::validator_outside_the_grammar_is_never_sent() {
    QFETCH(QString, validator);

    const QByteArray body = m4a(1, 300'000);
    TestServer server;
    const QString link =
        serve_in_turn(server, {broken_off(body, {{"ETag", etag}}), ranged(body, {{"ETag", etag}})});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");
    const Run broken = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(broken, 1);
    const QString partial = folder.filePath(partial_name);
    auto mark = read_origin_mark(partial);
    QVERIFY(mark.has_value());
    mark->validator = validator;
    write_origin_mark(partial, *mark);
    // Makes sure the mark gives the value back unchanged, line breaks included; otherwise the run
    // below would not be tried with it at all.
    QCOMPARE(read_origin_mark(partial)->validator, validator);

    // Not continued: one request, for the whole, with no header of the mark's making.
    const Run run = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(run, 0);
    QCOMPARE(server.hits(media_path), 2);
    const QByteArray asked = server.request_head(media_path);
    // "Range" without a colon also finds "If-Range", so neither header may be there.
    QVERIFY2(!asked.contains("X-Injected") && !asked.contains("Range"), asked);
    QCOMPARE(folder_entries(folder.path()), QStringList{saved_name});
    QCOMPARE(file_bytes(folder.filePath(saved_name)), body);
}

// A file that has the partial file's name but no mark is not the program's to continue, overwrite
// or remove. It has to take the next name instead and find its own part there again.
void TestCliResume::own_file_at_the_partials_name_is_kept() {
    const QByteArray body = m4a(1, 300'000);
    TestServer server;
    const QString link =
        serve_in_turn(server, {broken_off(body, {{"ETag", etag}}), ranged(body, {{"ETag", etag}})});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");
    const QByteArray own = "the user's own file, no recording's";
    QVERIFY(write_file(folder.filePath(partial_name), own));

    const QString second_partial = u".晴天-小雨.m4a.2.part"_s;
    const Run broken = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(broken, 1);
    QCOMPARE(sorted_entries(folder.path()), sorted({partial_name, second_partial}));
    QCOMPARE(file_bytes(folder.filePath(partial_name)), own);
    QCOMPARE(file_bytes(folder.filePath(second_partial)), body.first(body.size() / 2));

    const Run continued = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(continued, 0);
    // The part under the second name was continued, although the first name is taken by a file
    // that is no part of this recording.
    QVERIFY(server.request_head(media_path).contains("Range:"));
    QCOMPARE(file_bytes(folder.filePath(saved_name)), body);
    // The numbered partial file has become the saved one; the user's stays.
    QCOMPARE(sorted_entries(folder.path()), sorted({partial_name, saved_name}));
    QCOMPARE(file_bytes(folder.filePath(partial_name)), own);
}

void TestCliResume::recordings_of_one_name_keep_a_partial_each() {
    // Two recordings of one song by one singer, served by pages of their own.
    const QByteArray first_body = m4a(1, 300'000);
    // Another size and another ETag, so that a mix-up shows in the ranges: one continues from
    // 150'000, the other from 50'000.
    const QByteArray second_body = m4a(2, 100'000);
    TestServer server;
    const QString first = serve_in_turn(
        server, {broken_off(first_body, {{"ETag", etag}}), ranged(first_body, {{"ETag", etag}})},
        u"a"_s);
    const QString second = serve_in_turn(
        server,
        {broken_off(second_body, {{"ETag", "\"v2\""}}), ranged(second_body, {{"ETag", "\"v2\""}})},
        u"b"_s);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");

    const QString second_partial = u".晴天-小雨.m4a.2.part"_s;
    const Run first_broken = get(folder, first, {u"-c"_s});
    EXPECT_EXIT(first_broken, 1);
    // Finds the first recording's part under the plain name and must leave it alone, so its own
    // goes to the numbered one.
    const Run second_broken = get(folder, second, {u"-c"_s});
    EXPECT_EXIT(second_broken, 1);
    QCOMPARE(sorted_entries(folder.path()), sorted({partial_name, second_partial}));
    QCOMPARE(file_bytes(folder.filePath(partial_name)), first_body.first(first_body.size() / 2));
    QCOMPARE(file_bytes(folder.filePath(second_partial)),
             second_body.first(second_body.size() / 2));

    // Each continues its own, the other's left as it is.
    const Run first_continued = get(folder, first, {u"-c"_s});
    EXPECT_EXIT(first_continued, 0);
    QVERIFY(server.request_head(media_path)
                .contains("\r\nRange: bytes=" + QByteArray::number(first_body.size() / 2) + '-'));
    QCOMPARE(sorted_entries(folder.path()), sorted({second_partial, saved_name}));
    // The plain partial name is free again by now; the part still has to be found under its
    // number.
    const Run second_continued = get(folder, second, {u"-c"_s});
    EXPECT_EXIT(second_continued, 0);
    QVERIFY(server.request_head("/rec/b.m4a")
                .contains("\r\nRange: bytes=" + QByteArray::number(second_body.size() / 2) + '-'));
    // The first recording has taken the plain name, so the second is saved beside it, not over it.
    const QString second_saved = u"晴天-小雨 (2).m4a"_s;
    QCOMPARE(sorted_entries(folder.path()), sorted({saved_name, second_saved}));
    QCOMPARE(file_bytes(folder.filePath(saved_name)), first_body);
    QCOMPARE(file_bytes(folder.filePath(second_saved)), second_body);
    // Each total equals one body: a half from each run, none sent again.
    QCOMPARE(server.body_bytes_sent(media_path), qint64(first_body.size()));
    QCOMPARE(server.body_bytes_sent("/rec/b.m4a"), qint64(second_body.size()));
}

// All the names that the program may try are taken: the plain one and the numbers 2 to 10, ten
// files in all.
void TestCliResume::no_name_left_for_the_partial() {
    const QByteArray body = m4a(1, 300'000);
    TestServer server;
    const QString link = serve_in_turn(server, {broken_off(body, {{"ETag", etag}})});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");
    QStringList own{partial_name};
    for (int copy = 2; copy <= 10; ++copy)
        own.append(u".晴天-小雨.m4a.%1.part"_s.arg(copy));
    // Each file holds its own name, so a file that was overwritten or swapped shows up in the
    // comparison at the end.
    for (const QString& name : own)
        QVERIFY(write_file(folder.filePath(name), name.toUtf8()));

    // With --json, as failure_message() reads the events.
    const Run broken = get(folder, link, {u"-c"_s, u"--json"_s});
    EXPECT_EXIT(broken, 1);
    // Nothing kept, and the failure says so.
    QVERIFY2(failure_message(broken).contains(partial_name), qPrintable(failure_message(broken)));
    QCOMPARE(sorted_entries(folder.path()), sorted(own));
    for (const QString& name : own)
        QCOMPARE(file_bytes(folder.filePath(name)), name.toUtf8());
}

// Saving the recording makes its partial file useless even when the run did not continue it, so a
// run without -c has to remove it too.
void TestCliResume::whole_download_without_c_removes_the_partial() {
    const QByteArray body = m4a(1, 300'000);
    TestServer server;
    const QString link = serve_in_turn(server, {broken_off(body, {{"ETag", etag}}), audio(body)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!keeps_marks(folder))
        QSKIP("the folder keeps no marks (Wine): nothing is kept to continue");
    const Run broken = get(folder, link, {u"-c"_s});
    EXPECT_EXIT(broken, 1);
    QCOMPARE(folder_entries(folder.path()), QStringList{partial_name});

    // Fetched whole, not continued: the partial file is of no more use.
    const Run run = get(folder, link, {});
    EXPECT_EXIT(run, 0);
    QVERIFY(!server.request_head(media_path).contains("Range:"));
    // The saved file alone: the part left by the first run is gone.
    QCOMPARE(folder_entries(folder.path()), QStringList{saved_name});
    QCOMPARE(file_bytes(folder.filePath(saved_name)), body);
}

// Three downloads at once under one limit. What is checked is that sharing it mixes up or loses no
// bytes; the time taken is not measured.
void TestCliResume::limited_rate_saves_every_recording() {
    TestServer server;
    QStringList links;
    QList<QByteArray> bodies;
    const QStringList songs{u"晴天"_s, u"稻香"_s, u"七里香"_s};
    for (int k = 0; k < songs.size(); ++k) {
        // Numbered from 1, so each song has other bytes and a swapped file is found out.
        bodies.append(m4a(quint32(k + 1), 200'000));
        links.append(serve_song(server, QString::number(k), songs[k], audio(bodies[k])));
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // Not through get(), which takes a single link and sets no number of jobs.
    const Run run = run_cli(QStringList{u"get"_s, u"--no-progress"_s, u"-j"_s, u"3"_s,
                                        u"--limit-rate"_s, u"2M"_s, u"-P"_s, folder.path()} +
                            links);
    EXPECT_EXIT(run, 0);
    for (int k = 0; k < songs.size(); ++k)
        QCOMPARE(file_bytes(folder.filePath(songs[k] + u"-小雨.m4a"_s)), bodies[k]);
}

// Guards against a held-back error page being taken for a stall: at 10k a second its 65'549 bytes
// need over six seconds, far more than the half second get() allows. The status has to decide, not
// the slow body.
void TestCliResume::limited_rate_keeps_the_answers_failure_data() {
    QTest::addColumn<QList<Response>>("answers"); // of the recording's address, in turn
    QTest::addColumn<bool>("saved");

    // An error page longer than the budget lets through at once, so that its body is held back.
    const QByteArray page = "<html>" + QByteArray(64 * 1024, 'x') + "</html>";
    const Response missing{.status = 404, .content_type = "text/html", .body = page};
    const Response busy{.status = 503, .content_type = "text/html", .body = page};
    QTest::newRow("404") << QList<Response>{missing} << false;
    // The 503 has to be seen as one for the retry to happen, and the second answer is then the
    // recording.
    QTest::newRow("503, retried") << QList<Response>{busy, audio(m4a(5))} << true;
}

void TestCliResume::limited_rate_keeps_the_answers_failure() {
    QFETCH(QList<Response>, answers);
    QFETCH(bool, saved);

    TestServer server;
    const QString link = serve_in_turn(server, answers);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // One retry is allowed in both rows. The 404 must not use it, so its hits stay at one; the 503
    // row comes to two.
    const Run run =
        get(folder, link, {u"--limit-rate"_s, u"10k"_s, u"--retries"_s, u"1"_s, u"--json"_s});
    EXPECT_EXIT(run, saved ? 0 : 1);
    QCOMPARE(server.hits(media_path), answers.size());
    if (saved) {
        QCOMPARE(file_bytes(folder.filePath(saved_name)), answers.last().body);
        return;
    }
    // The last event but one, as the run's end is told after the failure.
    const QJsonObject failed = run.events()[run.events().size() - 2];
    QCOMPARE(failed[u"kind"_s].toString(), u"media_status"_s);
    QCOMPARE(failed[u"sentence"_s].toString(), u"录音地址返回 404，链接可能已过期"_s);
    // The error page's bytes must not be left behind as a file, whole or partial.
    QCOMPARE(folder_entries(folder.path()), QStringList{});
}

TERVALO_TEST_GUILESS_MAIN(TestCliResume)
#include "test_cli_resume.moc"
