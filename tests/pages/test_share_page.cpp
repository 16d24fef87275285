/*
 * Checks the way from a share page to its data: decoding the bytes, cutting the JSON out behind
 * the window.__DATA__ marker, and reading a song's four values or a home page's list of songs. The
 * tests down to the address of a song page call these steps on data in memory. The later ones
 * serve pages from a TestServer and run read_song_page or extract_page_data over the whole path,
 * with its redirects, size and speed limits and certificates. Errors arrive as a Failure, and most
 * of these tests compare its kind or count the server's hits to show where the reading stopped.
 */
#include "fixtures.h"
#include "pages/share_page.h"
#include "test_data.h"
#include "test_main.h"
#include "test_server.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <utility>
#include <variant>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// Parses the JSON of a table. Bad JSON aborts the program instead of giving an empty value, so a
// slip in a table cannot pass for a page that rightly fails to read.
QJsonValue json(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in a test: %s", text.constData());
    // A QJsonDocument has an array or an object at its top, so these two cases are enough.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// What the page in tests/data/pages/song.html holds.
const SongPage song_html{
    .playurl = u"https://media.example.net/rec/Vq2bX7pLm0.m4a?fname=1100;a=2&vkey=3F2A"_s,
    .playurl_video = u"https://media.example.net/rec/Vq2bX7pLm0.mp4"_s,
    .song_name = u"晴天 🌧"_s,
    .shareNick = u"小雨;🎤"_s,
};

// What the page in tests/data/pages/song_gbk.html holds.
const SongPage song_gbk_html{
    .playurl = QString(),
    .playurl_video = u"http://127.0.0.1/v.mp4"_s,
    .song_name = u"晴天"_s,
    .shareNick = u"小雨"_s,
};

// A song's data, and what reading it gives.
const QByteArray song_data =
    R"({"detail":{"playurl":"https://m.example/a.m4a","playurl_video":"","song_name":"晴天"},)"
    R"("shareNick":"小雨"})";
// Has to be kept in step with song_data above. The empty playurl_video is written as QString(),
// which QString's == treats as equal to the empty string that is read.
const SongPage song_data_page{
    .playurl = u"https://m.example/a.m4a"_s,
    .playurl_video = QString(),
    .song_name = u"晴天"_s,
    .shareNick = u"小雨"_s,
};

// The charset is declared as UTF-8, so `body` must be UTF-8, or hold invalid bytes on purpose. A
// page in another charset builds its own Response, as gbk_page_over_http does.
Response html(const QByteArray& body, int status = 200) {
    return {.status = status, .content_type = "text/html; charset=utf-8", .body = body};
}

Response redirect_to(const QString& location) {
    return {.status = 302, .headers = {{"Location", location.toUtf8()}}};
}

} // namespace

namespace QTest {
// Lets QCOMPARE print two pages that differ. It must be declared before the first comparison of a
// SongPage. Qt Test frees the result with delete[], hence qstrdup, which copies the text while the
// temporary byte array still exists.
template <> char* toString(const SongPage& page) {
    return qstrdup(QStringList{page.playurl, page.playurl_video, page.song_name, page.shareNick}
                       .join(u" | "_s)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestSharePage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot ahead of the tests. The servers made with Tls::trusted count on it,
    // while the one made with Tls::untrusted has to be refused in spite of it.
    void initTestCase() { trust_test_ca(); }

    void page_data_from_text_data();
    void page_data_from_text();
    void realistic_page();
    void read_data_answers_as_the_whole_data();
    void read_data_answers_as_the_whole();

    void decode_page_data();
    void decode_page();

    void song_page_from_data_data();
    void song_page_from_data();
    void song_page_from_bad_data_data();
    void song_page_from_bad_data();
    void home_page_songs_data();
    void home_page_songs();
    void page_of_the_other_kind_data();
    void page_of_the_other_kind();
    void song_page_address_data();
    void song_page_address();

    // From here on the pages come from a TestServer, so the tests also cover the transfer itself
    // and not only the reading of what it brought.
    void read_served_page_data();
    void read_served_page();
    void invalid_utf8_on_a_page_data();
    void invalid_utf8_on_a_page();
    void huge_one_line_page_data();
    void huge_one_line_page();
    void gbk_page_over_http();
    void page_over_the_limit_data();
    void page_over_the_limit();
    void broken_compressed_page_fails_data();
    void broken_compressed_page_fails();
    void page_speed_rule_data();
    void page_speed_rule();
    void error_status_page_is_read_data();
    void error_status_page_is_read();
    void error_status_page_without_data_data();
    void error_status_page_without_data();
    void redirect_is_followed();
    void https_to_http_redirect_fails_data();
    void https_to_http_redirect_fails();
    void redirect_to_a_local_page_fails();
    void untrusted_certificate_fails();
    void non_web_address_fails_data();
    void non_web_address_fails();
    void connection_refused_fails();
};

// The rows pin down one rule. The data starts after "window", exactly one character and "__DATA__
// = ", and runs up to the last ';' of the same line, where only a line feed ends a line. What lies
// between must be JSON.
void TestSharePage::page_data_from_text_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("expected"); // JSON text; empty when reading must fail

    QTest::newRow("one line, script tags around")
        << u"<html>\n<script>window.__DATA__ = {\"a\":1};</script>\n</html>"_s
        << QByteArray(R"({"a":1})");
    // The first line holds the marker but no ';', and the second a ';' but no marker, so neither
    // gives any data.
    QTest::newRow("object over several lines")
        << u"<script>window.__DATA__ = {\"a\":\n1};</script>"_s << QByteArray();
    QTest::newRow("marker on two lines: the first")
        << u"window.__DATA__ = {\"a\":1};\nwindow.__DATA__ = {\"a\":2};"_s
        << QByteArray(R"({"a":1})");
    // The last marker that still has a ';' after it counts. In the next row the second marker has
    // none, so the first is taken and its data ends at the only ';'.
    QTest::newRow("marker twice on a line, each with ';': the second")
        << u"window.__DATA__ = {\"a\":1}; window.__DATA__ = {\"a\":2};"_s
        << QByteArray(R"({"a":2})");
    QTest::newRow("second marker on a line without ';' after it")
        << u"window.__DATA__ = {\"a\":1}; window.__DATA__ = {\"a\":2}"_s
        << QByteArray(R"({"a":1})");
    QTest::newRow("line without ';' after the marker is passed over")
        << u"var x = 1; window.__DATA__ = {\"a\":1}\nwindow.__DATA__ = {\"a\":2};"_s
        << QByteArray(R"({"a":2})");
    // Any one character will do. The emoji counts as one although it takes two UTF-16 units, and a
    // CR is allowed because it does not end a line.
    const QList<std::pair<const char*, QString>> separators{
        {"'.'", u"."_s},  {"'-'", u"-"_s},   {"'_'", u"_"_s}, {"space", u" "_s},
        {"CJK", u"中"_s}, {"emoji", u"🎤"_s}, {"CR", u"\r"_s},
    };
    for (const auto& [name, separator] : separators) {
        QTest::addRow("%s between window and __DATA__", name)
            << u"<script>window"_s + separator + u"__DATA__ = {\"a\":1};</script>"_s
            << QByteArray(R"({"a":1})");
    }
    QTest::newRow("nothing between window and __DATA__")
        << u"window__DATA__ = {\"a\":1};"_s << QByteArray();
    QTest::newRow("two characters between window and __DATA__")
        << u"window..__DATA__ = {\"a\":1};"_s << QByteArray();
    QTest::newRow("no spaces around '='") << u"window.__DATA__={\"a\":1};"_s << QByteArray();
    // The last ';' is the one after init(), so the data would be {"a":1}; init() and that is not
    // JSON.
    QTest::newRow("another statement after the object")
        << u"<script>window.__DATA__ = {\"a\":1}; init();</script>"_s << QByteArray();
    // Why the last ';' counts and not the first: cut at the first, the data would be {"a":"x and
    // could not be parsed.
    QTest::newRow("';' inside a JSON string")
        << u"<script>window.__DATA__ = {\"a\":\"x;y\"};</script>"_s << QByteArray(R"({"a":"x;y"})");
    QTest::newRow("CRLF, CR after the last ';'")
        << u"<script>\r\nvar x = 1;\r\nwindow.__DATA__ = {\"a\":1};\r\n</script>\r\n"_s
        << QByteArray(R"({"a":1})");
    // The CR is now part of the data, where JSON takes it as white space. In the row before, it
    // follows the ';' and is cut away with the rest of the line.
    QTest::newRow("CRLF, CR before the last ';'")
        << u"<script>\r\nwindow.__DATA__ = {\"a\":1}\r;\r\n</script>\r\n"_s
        << QByteArray(R"({"a":1})");
    // This step accepts an array at the top. Whether the data has the shape of a song or a home
    // page is for the later steps to tell.
    QTest::newRow("array") << u"window.__DATA__ = [1,\"x\"];"_s << QByteArray(R"([1,"x"])");
    // A reader that recursed without a bound would overflow a worker's stack here.
    QString deep_objects;
    // Builds {"a":{"a":...1...}} with as many closing braces as opening ones. It is well-formed
    // JSON, so only its depth can make the reading fail.
    for (int level = 0; level < 10'000; ++level)
        deep_objects += u"{\"a\":"_s;
    deep_objects += u'1' + QString(10'000, u'}');
    QTest::newRow("arrays nested 10,000 deep")
        << u"window.__DATA__ = {\"a\":1,\"deep\":"_s + QString(10'000, u'[') +
               QString(10'000, u']') + u"};"_s
        << QByteArray();
    QTest::newRow("objects nested 10,000 deep")
        << u"window.__DATA__ = {\"a\":1,\"deep\":"_s + deep_objects + u"};"_s << QByteArray();
    QTest::newRow("invalid JSON") << u"window.__DATA__ = {a:1};"_s << QByteArray();
    QTest::newRow("truncated JSON") << u"window.__DATA__ = {\"a\":[1,2};"_s << QByteArray();
    QTest::newRow("nothing between marker and ';'") << u"window.__DATA__ = ;"_s << QByteArray();
    QTest::newRow("no marker") << u"<html><script>var x = 1;</script></html>"_s << QByteArray();
    QTest::newRow("empty page") << QString() << QByteArray();
}

void TestSharePage::page_data_from_text() {
    QFETCH(QString, page);
    QFETCH(QByteArray, expected);

    if (expected.isEmpty()) {
        // The tervalo:: is needed here and in the other tests named after what they test: inside
        // the class the plain name would find the test slot, not the function.
        QVERIFY_THROWS_EXCEPTION(Failure, tervalo::page_data_from_text(page));
        return;
    }
    QJsonValue data;
    QVERIFY_THROWS_NO_EXCEPTION(data = tervalo::page_data_from_text(page));
    // Compared as values, so the spacing and the order of members in the table's text do not
    // matter.
    QCOMPARE(data, json(expected));
}

// Does by hand the three steps that the served tests run through read_song_page: decode, cut out
// the data, read the song. If this passes and they fail, the fault lies in the transfer.
void TestSharePage::realistic_page() {
    const QString page =
        tervalo::decode_page(test_data(u"pages/song.html"), "text/html; charset=utf-8");
    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(
        read = tervalo::song_page_from_data(tervalo::page_data_from_text(page)));
    QCOMPARE(read, song_html);
}

namespace {

// The answer of `read`, or its failure's kind and message.
template <typename Read>
auto outcome(Read read) -> std::variant<decltype(read()), std::pair<FailureKind, QString>> {
    // Makes one comparable value of both ways to end: alternative 0 holds what was read,
    // alternative 1 the failure's kind and message. Two readers can then be compared with ==,
    // which also demands that they fail alike. Exceptions of other types pass through.
    try {
        return read();
    } catch (const Failure& failure) {
        return std::pair(failure.kind, failure.message());
    }
}

// The text of the data of `page`, a page in the charset `content_type` declares whose data is
// an object.
QByteArray data_text_of(const QByteArray& page, const QByteArray& content_type) {
    const QString text = tervalo::decode_page(page, content_type);
    // The marker without its '{' is 18 characters long, so `start` lands on the brace that opens
    // the data. The page must contain the marker in just this form, as the position is not
    // checked.
    const qsizetype start = text.indexOf(u"window.__DATA__ = {"_s) + 18;
    const qsizetype end = text.indexOf(u'\n', start);
    // Searches backwards from the end of the line for the ';', the same rule the reader follows:
    // from {"a":1};</script> it keeps {"a":1}.
    return text.sliced(start, text.lastIndexOf(u';', end) - start).toUtf8();
}

} // namespace

// No row states an expected result: the answer QJsonDocument gives for the whole text is the
// expected one, for valid and invalid data alike. The rows gather the places where a reader that
// picks out single members could differ from it.
void TestSharePage::read_data_answers_as_the_whole_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<QByteArray>("data"); // the text of the page's data, in UTF-8

    const QByteArray utf8 = "text/html; charset=utf-8";
    // Puts the data on a single line of a page. It must hold no raw line feed, which would end the
    // data early; the rows about white space use tabs and CRs only.
    const auto add = [&](const char* name, const QByteArray& data) {
        QTest::newRow(name) << "<html>\n<script>window.__DATA__ = " + data + ";</script>\n</html>"
                            << utf8 << data;
    };
    // The two test pages are files, so their data is cut out of the decoded text. For the GBK page
    // it thereby becomes UTF-8, which QJsonDocument needs.
    for (const auto& [file, content_type] :
         {std::pair(u"pages/song.html"_s, utf8),
          std::pair(u"pages/song_gbk.html"_s, QByteArray("text/html; charset=GBK"))}) {
        const QByteArray page = test_data(file);
        QTest::newRow(qPrintable(file)) << page << content_type << data_text_of(page, content_type);
    }

    const QByteArray detail = R"({"playurl":"a","playurl_video":"v","song_name":"s"})";
    // The names wanted also appear where they do not count: "detail" inside an array, "playurl" in
    // a comment and "song_name" in a neighbouring object. A reader that went by the key alone
    // would pick up "no".
    add("members in another order, others around",
        R"({"x":[{"detail":1}],"shareNick":"n","detail":{"comments":[{"playurl":"no"}],)"
        R"("song_name":"s","y":{"song_name":"no"},"playurl_video":"","playurl":"a"},"z":null})");
    // The last detail replaces the first as a whole. It has only a playurl, so a reader that
    // merged the two would still find a video address and a name, and answer differently.
    add("detail twice: the last",
        R"({"detail":)" + detail + R"(,"shareNick":"n","detail":{"playurl":"b"}})");
    // The later value counts even if it is of the wrong type: the object read first must be
    // forgotten. The next row is the reverse, where an object follows a string.
    add("detail twice, the last not an object",
        R"({"detail":)" + detail + R"(,"shareNick":"n","detail":[1]})");
    add("detail twice, the first not an object",
        R"({"detail":"x","shareNick":"n","detail":)" + detail + "}");
    add("a member of detail twice: the last",
        R"({"detail":{"playurl":"a","playurl_video":"v","song_name":"s","playurl":"b"},)"
        R"("shareNick":"n"})");
    add("shareNick twice, the last not a string",
        R"({"shareNick":"n","detail":)" + detail + R"(,"shareNick":{"n":1}})");
    // The string contains text that looks like the object. It must stay a string and not be read
    // as JSON once more.
    add("detail is a string", R"({"detail":"{\"playurl\":\"a\"}","shareNick":"n"})");
    add("escaped key that reads detail", R"({"det\u0061il":)" + detail + R"(,"shareNick":"n"})");
    add("escaped key that reads playurl",
        R"({"detail":{"play\u0075rl":"a","playurl_video":"v","song_name":"s"},"shareNick":"n"})");
    add("escaped key elsewhere", R"({"a\"b":1,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("escapes in the values",
        R"({"detail":{"playurl":"a\/b\\c\"d\u00e9\ud83c\udfa4","playurl_video":"\t\n",)"
        R"("song_name":"\u6674\u5929"},"shareNick":"\ud800"})");
    // Skipping over a value by counting brackets works only if strings are recognised, along with
    // escaped quotes and backslashes inside them. Here the strings contain brackets, quotes and a
    // false "detail" key.
    add("brackets, quotes and keys inside strings",
        R"({"c":"}]\"detail\":{","detail":{"playurl":"{\"song_name\":1}","playurl_video":"]",)"
        R"("song_name":"\\"},"shareNick":"\\\""})");
    add("escape that JSON does not know, in a comment",
        R"({"c":"\x\'","detail":)" + detail + R"(,"shareNick":"n"})");
    add("escape of a character outside ASCII",
        R"({"c":"\晴","detail":)" + detail + R"(,"shareNick":"n"})");
    // Not a raw string: the compiler resolves the escapes, so the data holds the control bytes
    // themselves and not a backslash with digits.
    add("control characters inside a string",
        "{\"c\":\"\x01\x1f\t\",\"detail\":" + detail + ",\"shareNick\":\"n\x7f\"}");
    add("\\u with three digits", R"({"c":"\u123","detail":)" + detail + R"(,"shareNick":"n"})");
    add("\\u with a digit that is not hex",
        R"({"c":"\u12g4","detail":)" + detail + R"(,"shareNick":"n"})");
    add("numbers", R"({"n":[0,-0,1.5,-12.25e+3,1E-2,1e99,12345678901234567890123,1.0],)"
                   R"("detail":)" +
                       detail + R"(,"shareNick":"n"})");
    // This number and the next two do not fit a double: 1e999 and 400 nines are too large, and a 1
    // after 400 zeros is too small. The number is outside the members wanted, yet it has to fail
    // the page just as it fails QJsonDocument.
    add("number QJsonDocument refuses, out of range",
        R"({"n":1e999,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("number QJsonDocument refuses, 400 digits",
        R"({"n":)" + QByteArray(400, '9') + R"(,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("number QJsonDocument refuses, too small",
        R"({"n":0.)" + QByteArray(400, '0') + R"(1,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("numbers QJsonDocument takes though JSON does not",
        R"({"n":[.5,1.,-.5],"detail":)" + detail + R"(,"shareNick":"n"})");
    add("number with a leading zero", R"({"n":01,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("number without digits", R"({"n":-,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("playurl is a number", R"({"detail":{"playurl":1e5,"playurl_video":"","song_name":"s"},)"
                               R"("shareNick":"n"})");
    add("literals", R"({"t":[true,false,null],"detail":)" + detail + R"(,"shareNick":"n"})");
    add("misspelt literal", R"({"t":nul,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("white space everywhere",
        " \t\r{ \"detail\" :\r\t{ \"playurl\" : \"a\" , \"playurl_video\":\"\",\"song_name\" "
        ":\"s\" } ,\r\"shareNick\"\t:\t\"n\" }\t ");
    add("byte-order mark before the data",
        "\xef\xbb\xbf{\"detail\":" + detail + ",\"shareNick\":\"n\"}");
    add("form feed before the data", "\f{\"detail\":" + detail + ",\"shareNick\":\"n\"}");
    add("text after the data", R"({"detail":)" + detail + R"(,"shareNick":"n"} x)");
    add("trailing comma in an object", R"({"detail":)" + detail + R"(,"shareNick":"n",})");
    add("trailing comma in an array", R"({"c":[1,],"detail":)" + detail + R"(,"shareNick":"n"})");
    add("missing ':'", R"({"c" 1,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("key that is not a string", R"({c:1,"detail":)" + detail + R"(,"shareNick":"n"})");
    add("cut off inside a comment", R"({"detail":{"playurl":"a","comments":[{"t":"x)");
    // All the members wanted have been read when the text breaks off. A reader that stopped as
    // soon as it had them would accept the page, where QJsonDocument refuses it.
    add("cut off after the members", R"({"detail":)" + detail + R"(,"shareNick":"n","c":[)");
    add("array at the top", "[" + detail + "]");
    add("empty object", "{}");
    const QByteArray home = R"({"data":{"ugclist":[{"shareid":"b"},{"shareid":"a"}]}})";
    add("home page", home);
    // The last data counts, and within it the last ugclist, so the answer is the entry "b",
    // neither "x" nor an empty list.
    add("home page, ugclist twice and data twice",
        R"({"data":{"ugclist":[{"shareid":"x"}]},"data":{"ugclist":[],"n":1,"ugclist":[{"shareid":"b"}]}})");
    add("home page whose data is an array", R"({"data":[{"ugclist":[]}]})");
    add("home page with detail", R"({"data":{"ugclist":[]},"detail":{}})");
    const QByteArray huge(4 << 20, 'x');
    add("huge string in a comment",
        R"({"c":")" + huge + R"(","detail":)" + detail + R"(,"shareNick":"n"})");
    add("huge shareNick", R"({"detail":)" + detail + R"(,"shareNick":")" + huge + R"("})");
    // The top object and detail make two levels, so depth - 2 arrays go inside: nested(1024) has
    // 1022 of them.
    const auto nested = [](int depth) {
        return R"({"detail":{"playurl":"a","playurl_video":"","song_name":"s","c":)" +
               QByteArray(depth - 2, '[') + QByteArray(depth - 2, ']') + R"(},"shareNick":"n"})";
    };
    add("nested 600 deep", nested(600));
    // This row and the next stand on either side of QJsonDocument's limit of 1024 levels. A reader
    // with a limit of its own, one higher or lower, fails one of the two.
    add("nested 1024 deep", nested(1024));
    add("nested 1025 deep", nested(1025));
    // The 1024 arrays lie inside the top object, which makes 1025 levels. Depth has to be counted
    // in the parts that are merely skipped as well.
    add("nested 1025 deep in an object that is not read",
        R"({"c":)" + QByteArray(1024, '[') + QByteArray(1024, ']') + R"(,"detail":)" + detail +
            R"(,"shareNick":"n"})");
}

void TestSharePage::read_data_answers_as_the_whole() {
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, content_type);
    QFETCH(QByteArray, data);

    QJsonParseError error;
    // The reference parser. Its error decides which half of the test applies, so a row does not
    // say whether it is valid.
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    const auto read = outcome([&] { return tervalo::page_data_from_body(page, content_type); });
    // When QJsonDocument refuses the data the page must fail too, for the same reason: the message
    // carries the very text of its error. get_if gives a null pointer if the page was read after
    // all.
    if (error.error != QJsonParseError::NoError) {
        const auto* failure = std::get_if<1>(&read);
        QVERIFY(failure);
        QVERIFY(failure->first == FailureKind::no_recording_data);
        QCOMPARE(failure->second, u"page data is not JSON: "_s + error.errorString());
        return;
    }
    const auto* page_data = std::get_if<PageData>(&read);
    QVERIFY(page_data);
    const QJsonValue whole =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    QCOMPARE(QJsonValue(*page_data), whole);
    // Both readers are tried on every valid row, whatever kind of page it is. So a home page read
    // as a song has to fail with the same kind and message from the picked parts as from the
    // whole.
    QVERIFY(outcome([&] { return tervalo::song_page_from_data(*page_data); }) ==
            outcome([&] { return tervalo::song_page_from_data(whole); }));
    QVERIFY(outcome([&] { return tervalo::home_page_songs(*page_data); }) ==
            outcome([&] { return tervalo::home_page_songs(whole); }));
}

void TestSharePage::decode_page_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<QString>("expected");

    const QString text = u"晴天 🌧"_s;
    const QByteArray utf8 = text.toUtf8();
    // The first two characters of `text` in GBK, two bytes each. The third needs four bytes, which
    // only GB18030 has, so it appears in a row of its own.
    const QByteArray gbk = "\xc7\xe7\xcc\xec";

    QTest::newRow("no charset: UTF-8") << utf8 << QByteArray("text/html") << text;
    QTest::newRow("no content type: UTF-8") << utf8 << QByteArray() << text;
    QTest::newRow("UTF-8 declared") << utf8 << QByteArray("text/html; charset=utf-8") << text;
    QTest::newRow("GBK") << gbk << QByteArray("text/html; charset=GBK") << u"晴天"_s;
    // Charset names and the parameter's key are matched without regard to case, and quotes or
    // spaces around the value do not matter, as this and the next rows show.
    QTest::newRow("gbk, lower case, no space")
        << gbk << QByteArray("text/html;charset=gbk") << u"晴天"_s;
    QTest::newRow("GBK quoted") << gbk << QByteArray(R"(text/html; charset="GBK")") << u"晴天"_s;
    QTest::newRow("GBK, key in capitals, spaces around '='")
        << gbk << QByteArray("text/html; CHARSET = GBK") << u"晴天"_s;
    QTest::newRow("GBK after another parameter")
        << gbk << QByteArray("text/html; q=0.5; Charset=GBK") << u"晴天"_s;
    QTest::newRow("GB18030") << gbk << QByteArray("text/html; charset=GB18030") << u"晴天"_s;
    QTest::newRow("GB18030, four-byte character")
        << QByteArray("\xc7\xe7\xcc\xec\x20\x94\x39\xb3\x37")
        << QByteArray("text/html; charset=gb18030") << text;
    QTest::newRow("GB2312, read as GBK")
        << gbk << QByteArray("text/html; charset=gb2312") << u"晴天"_s;
    QTest::newRow("Big5") << QByteArray("\xb4\xb8\xa4\xd1") << QByteArray("text/html; charset=Big5")
                          << u"晴天"_s;
    // A charset that is not known does not fail the page; it is read as UTF-8, as if none had been
    // declared.
    QTest::newRow("unknown charset: UTF-8")
        << utf8 << QByteArray("text/html; charset=x-no-such-charset") << text;
}

void TestSharePage::decode_page() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, content_type);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    // 54936 is the number of the GB18030 code page on Windows. QSKIP ends this one table row only;
    // the GBK rows still run on such a system.
    if (QByteArrayView(QTest::currentDataTag()).contains("four-byte") && !IsValidCodePage(54936))
        QSKIP("this system has no GB18030 code page (Wine), which four-byte characters need");
#endif

    QCOMPARE(tervalo::decode_page(body, content_type), expected);
}

void TestSharePage::song_page_from_data_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<SongPage>("expected");

    QTest::newRow("all four, other keys around")
        << QByteArray(R"({"shareid":"x","detail":{"song_name":"晴天","playurl":"http://a/1.m4a",)"
                      R"("playurl_video":"http://a/1.mp4","play_count":3},"shareNick":"小雨"})")
        << SongPage{u"http://a/1.m4a"_s, u"http://a/1.mp4"_s, u"晴天"_s, u"小雨"_s};
    QTest::newRow("empty audio address, video address set")
        << QByteArray(
               R"({"detail":{"song_name":"s","playurl":"","playurl_video":"http://a/1.mp4"},)"
               R"("shareNick":"n"})")
        << SongPage{QString(), u"http://a/1.mp4"_s, u"s"_s, u"n"_s};
    QTest::newRow("all empty")
        << QByteArray(R"({"detail":{"song_name":"","playurl":"","playurl_video":""},)"
                      R"("shareNick":""})")
        << SongPage{};
}

void TestSharePage::song_page_from_data() {
    QFETCH(QByteArray, data);
    QFETCH(SongPage, expected);

    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(read = tervalo::song_page_from_data(json(data)));
    QCOMPARE(read, expected);
}

void TestSharePage::song_page_from_bad_data_data() {
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("array at the top") << QByteArray(R"([{"detail":{}}])");
    QTest::newRow("no detail") << QByteArray(R"({"shareNick":"n"})");
    QTest::newRow("detail is an array")
        << QByteArray(R"({"detail":[{"song_name":"s","playurl":"","playurl_video":""}],)"
                      R"("shareNick":"n"})");
    QTest::newRow("no playurl") << QByteArray(
        R"({"detail":{"song_name":"s","playurl_video":""},"shareNick":"n"})");
    QTest::newRow("no playurl_video")
        << QByteArray(R"({"detail":{"song_name":"s","playurl":""},"shareNick":"n"})");
    QTest::newRow("no song_name") << QByteArray(
        R"({"detail":{"playurl":"","playurl_video":""},"shareNick":"n"})");
    QTest::newRow("no shareNick") << QByteArray(
        R"({"detail":{"song_name":"s","playurl":"","playurl_video":""}})");
    QTest::newRow("shareNick inside detail") << QByteArray(
        R"({"detail":{"song_name":"s","playurl":"","playurl_video":"","shareNick":"n"}})");
    QTest::newRow("playurl is a number")
        << QByteArray(R"({"detail":{"song_name":"s","playurl":1,"playurl_video":""},)"
                      R"("shareNick":"n"})");
    QTest::newRow("playurl_video is null")
        << QByteArray(R"({"detail":{"song_name":"s","playurl":"","playurl_video":null},)"
                      R"("shareNick":"n"})");
    QTest::newRow("song_name is an array")
        << QByteArray(R"({"detail":{"song_name":["s"],"playurl":"","playurl_video":""},)"
                      R"("shareNick":"n"})");
    QTest::newRow("shareNick is an object")
        << QByteArray(R"({"detail":{"song_name":"s","playurl":"","playurl_video":""},)"
                      R"("shareNick":{"n":1}})");
}

void TestSharePage::song_page_from_bad_data() {
    QFETCH(QByteArray, data);

    QVERIFY_THROWS_EXCEPTION(Failure, tervalo::song_page_from_data(json(data)));
}

void TestSharePage::home_page_songs_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected"); // JSON text; empty when reading must fail

    // The entries are passed on unread and in their order, even the last one, which has no
    // shareid. That is noticed only when song_page_address is asked for its address.
    QTest::newRow("entries in the page's order")
        << QByteArray(R"({"data":{"ugclist":[{"shareid":"b"},{"shareid":"a"},{"x":1}]}})")
        << QByteArray(R"([{"shareid":"b"},{"shareid":"a"},{"x":1}])");
    // An empty list is a valid answer and not a failure. The import test of the download list
    // counts on this, with no rows and no exception for such a page.
    QTest::newRow("empty list") << QByteArray(R"({"data":{"ugclist":[]}})") << QByteArray("[]");
    QTest::newRow("array at the top") << QByteArray(R"([{"data":{"ugclist":[]}}])") << QByteArray();
    QTest::newRow("no data") << QByteArray(R"({"ugclist":[]})") << QByteArray();
    QTest::newRow("data is an array") << QByteArray(R"({"data":[{"ugclist":[]}]})") << QByteArray();
    QTest::newRow("no ugclist") << QByteArray(R"({"data":{"list":[]}})") << QByteArray();
    QTest::newRow("ugclist is an object")
        << QByteArray(R"({"data":{"ugclist":{"0":{}}}})") << QByteArray();
    QTest::newRow("ugclist is a string")
        << QByteArray(R"({"data":{"ugclist":"[]"}})") << QByteArray();
    QTest::newRow("ugclist is null") << QByteArray(R"({"data":{"ugclist":null}})") << QByteArray();
}

void TestSharePage::home_page_songs() {
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(Failure, tervalo::home_page_songs(json(data)));
        return;
    }
    QJsonArray songs;
    QVERIFY_THROWS_NO_EXCEPTION(songs = tervalo::home_page_songs(json(data)));
    QCOMPARE(QJsonValue(songs), json(expected));
}

// Reading the wrong kind of page must say which kind it is. The kind is told by shape: a song page
// has an object named detail, a home page a data.ugclist array.
void TestSharePage::page_of_the_other_kind_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("read_as_song"); // else read as a home page
    QTest::addColumn<FailureKind>("kind");

    const QByteArray song =
        R"({"detail":{"song_name":"s","playurl":"a","playurl_video":""},"shareNick":"n"})";
    const QByteArray home = R"({"data":{"ugclist":[{"shareid":"b"}]}})";
    QTest::newRow("home page read as a song") << home << true << FailureKind::home_page_link;
    QTest::newRow("song page read as a home page") << song << false << FailureKind::song_page_link;
    // The list has no entries, but its presence is enough to make this a home page.
    QTest::newRow("empty home page read as a song")
        << QByteArray(R"({"data":{"ugclist":[]}})") << true << FailureKind::home_page_link;
    // Data of neither shape, or of both, is no recording data, as before.
    QTest::newRow("neither, read as a song")
        << QByteArray("{}") << true << FailureKind::no_recording_data;
    // A detail that is an array does not make a song page, so this fails as data of neither kind.
    QTest::newRow("neither, read as a home page")
        << QByteArray(R"({"detail":[]})") << false << FailureKind::no_recording_data;
    QTest::newRow("both, read as a song") << QByteArray(R"({"detail":{},"data":{"ugclist":[]}})")
                                          << true << FailureKind::no_recording_data;
}

void TestSharePage::page_of_the_other_kind() {
    QFETCH(QByteArray, data);
    QFETCH(bool, read_as_song);
    QFETCH(FailureKind, kind);

    const QJsonValue value = json(data);
    // Gives no kind if nothing was thrown, so a read that succeeded by mistake fails the
    // comparison below too.
    const auto failed = failure_kind([&] {
        if (read_as_song)
            tervalo::song_page_from_data(value);
        else
            tervalo::home_page_songs(value);
    });
    QVERIFY(failed == kind);
}

void TestSharePage::song_page_address_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected"); // empty when it must fail

    QTest::newRow("plain") << QByteArray(R"({"shareid":"Vq2bX7pLm0","ksong_mid":"x"})")
                           << u"https://songs.example/play?s=Vq2bX7pLm0"_s;
    // The share id is put into the address as it stands, with its space, '#' and '?'. Escaping it
    // here would change the address that the caller gets.
    QTest::newRow("characters an address would escape")
        << QByteArray(R"({"shareid":"a b#c?d"})") << u"https://songs.example/play?s=a b#c?d"_s;
    QTest::newRow("no shareid") << QByteArray(R"({"ksong_mid":"x"})") << QString();
    QTest::newRow("shareid is a number") << QByteArray(R"({"shareid":12})") << QString();
    QTest::newRow("entry is an array") << QByteArray(R"([{"shareid":"a"}])") << QString();
}

void TestSharePage::song_page_address() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);

    // Has no slash at its end: the address is this followed by /play?s= and the share id.
    const QString base = u"https://songs.example"_s;
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(Failure, tervalo::song_page_address(json(entry), base));
        return;
    }
    QString address;
    QVERIFY_THROWS_NO_EXCEPTION(address = tervalo::song_page_address(json(entry), base));
    QCOMPARE(address, expected);
}

void TestSharePage::read_served_page_data() {
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<bool>("compressing"); // the server deflates the page when asked to

    QTest::newRow("http") << Tls::none << false;
    QTest::newRow("https") << Tls::trusted << false;
    QTest::newRow("http, a server that compresses") << Tls::none << true;
}

void TestSharePage::read_served_page() {
    QFETCH(Tls, tls);
    // Skips only the https row where no TLS server can be run; the two http rows are still tested.
    if (tls != Tls::none)
        SKIP_WITHOUT_TLS_SERVER();
    QFETCH(bool, compressing);

    TestServer server(tls);
    Response page = html(test_data(u"pages/song.html"));
    // The server compresses only if the request accepts it, so the page arrives deflated in the
    // third row alone. The song read must be the same either way.
    page.deflate_if_accepted = compressing;
    server.serve("/play?s=Vq2bX7pLm0", page);

    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(read = tervalo::read_song_page(test_thread_task(),
                                                               server.url("/play?s=Vq2bX7pLm0"),
                                                               TransferSettings{}));
    QCOMPARE(read, song_html);
    // One request is enough: the page is not fetched a second time, for instance to decode it
    // anew.
    QCOMPARE(server.hits("/play?s=Vq2bX7pLm0"), 1);
}

void TestSharePage::invalid_utf8_on_a_page_data() {
    QTest::addColumn<QByteArray>("body");   // "SONG" stands for song_data
    QTest::addColumn<QString>("song_name"); // empty when reading must fail

    // Bad bytes on other lines must not keep the data from being read. They are a stray lead byte,
    // a lone continuation byte, a sequence cut short and an encoded surrogate.
    QTest::newRow("on the lines before and after")
        << QByteArray("\xff\xfe<html>\x80\xc3(\n<script>window.__DATA__ = SONG;</script>\n"
                      "\xed\xa0\x80</html>\xc0")
        << u"晴天"_s;
    QTest::newRow("on the data's line, before the marker and after the ';'")
        << QByteArray("<script>\xe6\x99window.__DATA__ = SONG;\xf4\x90\x80\x80</script>")
        << u"晴天"_s;
    // One invalid byte decodes to one character, which the marker allows there.
    QTest::newRow("the one character between window and __DATA__")
        << QByteArray("<script>window\xff__DATA__ = SONG;</script>") << u"晴天"_s;
    // The bad byte turns into one U+FFFD and the characters around it are kept, so a damaged name
    // still gives a recording.
    QTest::newRow("inside the song's name")
        << QByteArray("<script>window.__DATA__ = {\"detail\":{\"playurl\":\"https://m.example/"
                      "a.m4a\",\"playurl_video\":\"\",\"song_name\":\"晴\xff天\"},"
                      "\"shareNick\":\"小雨\"};</script>")
        << u"晴\uFFFD天"_s;
    // Valid UTF-8 is read in its bytes, where one character may be several.
    QTest::newRow("valid: a CJK character between window and __DATA__")
        << QByteArray("<script>window中__DATA__ = SONG;</script>") << u"晴天"_s;
    QTest::newRow("valid: an emoji between window and __DATA__")
        << QByteArray("<script>window🎤__DATA__ = SONG;</script>") << u"晴天"_s;
    QTest::newRow("valid: two characters between window and __DATA__")
        << QByteArray("<script>window中.__DATA__ = SONG;</script>") << QString();
    // The first marker's data, up to the last ';', would not be JSON. The rule that the last
    // marker counts has to hold for the reading in bytes as it does in page_data_from_text_data.
    QTest::newRow("valid: the last marker with a ';' after it")
        << QByteArray("<script>window.__DATA__ = 1; window.__DATA__ = SONG;</script>") << u"晴天"_s;
    // The data runs up to the line's last ';', so the bytes before it are part of the data.
    QTest::newRow("between the data and its ';'")
        << QByteArray("<script>window.__DATA__ = SONG\xe6\x99;</script>") << QString();
}

void TestSharePage::invalid_utf8_on_a_page() {
    QFETCH(QByteArray, body);
    QFETCH(QString, song_name);

    TestServer server;
    // replace() changes the local copy of the table's text. The row without SONG has its whole
    // data written out and is left as it is.
    server.serve("/play", html(body.replace("SONG", song_data)));

    if (song_name.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(
            Failure,
            tervalo::read_song_page(test_thread_task(), server.url("/play"), TransferSettings{}));
        return;
    }
    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(read = tervalo::read_song_page(
                                    test_thread_task(), server.url("/play"), TransferSettings{}));
    SongPage expected = song_data_page;
    // Only the name differs between the rows that read, so the other three values must come
    // through untouched.
    expected.song_name = song_name;
    QCOMPARE(read, expected);
}

void TestSharePage::huge_one_line_page_data() {
    // "FILLER" stands for 50 MB of script statements, "SONG" for song_data; all on one line.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reads");

    // A near miss keeps the search for the marker going over the whole line.
    QTest::newRow("no marker, a near miss at the end")
        << QByteArray("<script>FILLERwindow__DATA__ = SONG;</script>") << false;
    QTest::newRow("marker after the filler")
        << QByteArray("<script>FILLERwindow.__DATA__ = SONG;</script>") << true;
    // Some 2.5 million markers, each with a ';' after it, stand before the one that counts. A
    // search whose cost grew with the square of their number would not end in useful time.
    QTest::newRow("marker after 50 MB of markers")
        << QByteArray("<script>MARKERSwindow.__DATA__ = SONG;</script>") << true;
    // The filler is full of ';' inside a string, so the data must run to the line's last ';' and
    // the 50 MB string must be skipped to reach detail.
    QTest::newRow("filler inside the data")
        << QByteArray("<script>window.__DATA__ = {\"lyrics\":\"FILLER\",\"detail\":{\"playurl\":"
                      "\"https://m.example/a.m4a\",\"playurl_video\":\"\",\"song_name\":\"晴天\"},"
                      "\"shareNick\":\"小雨\"};</script>")
        << true;
    QTest::newRow("filler in place of the data")
        << QByteArray("<script>window.__DATA__ = FILLER;</script>") << false;
}

void TestSharePage::huge_one_line_page() {
    QFETCH(QByteArray, body);
    QFETCH(bool, reads);

    // 50 MiB, which is 52,428,800 bytes. The filler statement is 7 characters long and the marker
    // 21, hence the divisors below.
    constexpr qsizetype size = 50 << 20;
    QByteArray filler;
    QByteArray markers;
    // Each filler is built only for the rows that use it, to spare the others an allocation of 50
    // MB.
    if (body.contains("FILLER"))
        filler = QByteArray("x = 1; ").repeated(size / 7);
    if (body.contains("MARKERS"))
        markers = QByteArray("window.__DATA__ = 1; ").repeated(size / 21);
    // Far over the default page limit, which is not what this is about.
    const TransferSettings settings{.page_limit = 2 * size};
    TestServer server;
    // SONG is replaced last, and none of the inserted texts contains another placeholder, so no
    // replacement touches what an earlier one put in.
    server.serve(
        "/play",
        html(
            body.replace("FILLER", filler).replace("MARKERS", markers).replace("SONG", song_data)));

    if (!reads) {
        QVERIFY_THROWS_EXCEPTION(
            Failure, tervalo::read_song_page(test_thread_task(), server.url("/play"), settings));
        return;
    }
    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(
        read = tervalo::read_song_page(test_thread_task(), server.url("/play"), settings));
    QCOMPARE(read, song_data_page);
}

// The charset comes from the header alone, through the whole path. Read as UTF-8, the GBK bytes of
// the name and nick would turn into replacement characters and the comparison would fail.
void TestSharePage::gbk_page_over_http() {
    TestServer server;
    server.serve("/play?s=gbk", {.content_type = "text/html; charset=GBK",
                                 .body = test_data(u"pages/song_gbk.html")});

    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(read = tervalo::read_song_page(test_thread_task(),
                                                               server.url("/play?s=gbk"),
                                                               TransferSettings{}));
    QCOMPARE(read, song_gbk_html);
}

void TestSharePage::page_over_the_limit_data() {
    QTest::addColumn<Response>("page");

    // 14 bytes 4096 times over, which makes 57,344 bytes or 56 KiB.
    const QByteArray filler = QByteArray("<p>filler</p>\n").repeated(4096);
    // The data comes first: a reader that gave up only at the end would have found it.
    QTest::newRow("a page that never ends") << Response{.content_type = "text/html",
                                                        .body = page_with_data(song_data) + filler,
                                                        .behaviour = Behaviour::endless};
    // 1100 times the 56 KiB is about 60 MiB, well over the limit of 16 MiB and also over the 32
    // MiB that the test allows the server to send.
    QTest::newRow("a page that says it is over the limit")
        << html(page_with_data(song_data) + filler.repeated(1100));
}

void TestSharePage::page_over_the_limit() {
    QFETCH(Response, page);

    // Well above what the socket buffers and Qt's read-ahead hold, so that reading far past the
    // limit would show.
    constexpr qint64 limit = 16 << 20;
    TestServer server;
    server.serve("/play", page);

    // Compared as a kind rather than any Failure, so a page that failed because its data was not
    // found would not pass for one stopped at the limit.
    const auto kind = failure_kind([&] {
        tervalo::read_song_page(test_thread_task(), server.url("/play"),
                                TransferSettings{.page_limit = limit});
    });
    QCOMPARE(kind, FailureKind::page_unreadable);
    // Under Wine the close reaches the server only seconds later when the machine is busy.
    QTRY_COMPARE_WITH_TIMEOUT(server.closed("/play"), 1, patient_ms);
    // Twice the limit leaves room for what was on its way in buffers when the client stopped. A
    // client that read the page to its end and only then refused it would go over.
    QVERIFY2(server.body_bytes_sent("/play") < 2 * limit,
             QByteArray::number(server.body_bytes_sent("/play")));
}

void TestSharePage::broken_compressed_page_fails_data() {
    QTest::addColumn<QByteArray>("deflated");

    // Each with the data first: a reader that took what came before the failure as the whole
    // page would find it.
    const QByteArray page = page_with_data(song_data);
    // A few hundred KiB that inflate to 64 MiB, over the page limit.
    QTest::newRow("an archive bomb") << qCompress(page + QByteArray(64 << 20, '\n'), 9).sliced(4);
    // qCompress puts four bytes of length before the zlib stream. HTTP's deflate is the stream
    // alone, so sliced(4) drops them.
    QByteArray wrong_check = qCompress(page + QByteArray(100'000, '\n'), 9).sliced(4);
    // A zlib stream ends with its checksum. Flipping a bit of the last byte leaves all of the
    // content intact, so only a reader that checks the stream to its end notices.
    wrong_check.back() ^= 1;
    QTest::newRow("a stream with a wrong checksum") << wrong_check;
}

void TestSharePage::broken_compressed_page_fails() {
    QFETCH(QByteArray, deflated);

    TestServer server;
    // The header is set by hand and the body sent as it is. Unlike deflate_if_accepted, this does
    // not depend on what the client asks for.
    server.serve("/play", {.content_type = "text/html",
                           .headers = {{"Content-Encoding", "deflate"}},
                           .body = deflated});
    const auto kind =
        failure_kind([&] { tervalo::read_song_page(test_thread_task(), server.url("/play"), {}); });
    QCOMPARE(kind, FailureKind::page_unreadable);
}

void TestSharePage::page_speed_rule_data() {
    QTest::addColumn<int>("pace_bytes"); // every 100 ms
    QTest::addColumn<bool>("reads");

    // Under a rule of at least 1 KiB a second over 3 s. A busy machine only slows the server's
    // pace, which the row that fails allows; the page that reads comes at twice the rule, so
    // that its server may fall silent for 1.5 s of any 3 s and it still meets the rule.
    QTest::newRow("one byte every 100 ms") << 1 << false;
    // 200 bytes ten times a second make 6,000 in 3 s, against the 3,072 that the rule asks for.
    // The row above brings 30 in that time.
    QTest::newRow("2 KB a second") << 200 << true;
}

void TestSharePage::page_speed_rule() {
    QFETCH(int, pace_bytes);
    QFETCH(bool, reads);

    // Long enough for the page that reads to run past the rule's window twice.
    TestServer server;
    // The padding of 12,000 bytes at 200 every 100 ms takes 6 s, two windows of 3 s. The data
    // comes first, so a reader that returned what it had when the rule struck would find a song in
    // the slow row as well.
    server.serve("/play", {.content_type = "text/html",
                           .body = page_with_data(song_data) + QByteArray(12'000, '\n'),
                           .behaviour = Behaviour::paced,
                           .pace_bytes = pace_bytes,
                           .pace_interval = 100ms});
    // The other limits as shipped: a slow page ends by the rule, never by a stall.
    const TransferSettings rule{.low_speed_bytes = 3 * 1024, .low_speed_window = 3s};

    SongPage read;
    const auto kind = failure_kind(
        [&] { read = tervalo::read_song_page(test_thread_task(), server.url("/play"), rule); });
    if (reads) {
        // Checked before the song, so a run that was too slow shows its kind and not merely an
        // empty page.
        QCOMPARE(kind, std::nullopt);
        QCOMPARE(read, song_data_page);
    } else {
        QCOMPARE(kind, FailureKind::too_slow);
    }
}

void TestSharePage::error_status_page_is_read_data() {
    QTest::addColumn<int>("status");

    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

// The status does not decide whether a page is read: if the recording's data is on it, a 404 or
// 500 gives the same song as a 200 would.
void TestSharePage::error_status_page_is_read() {
    QFETCH(int, status);

    TestServer server;
    server.serve("/play", html(test_data(u"pages/song.html"), status));

    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(read = tervalo::read_song_page(
                                    test_thread_task(), server.url("/play"), TransferSettings{}));
    QCOMPARE(read, song_html);
}

void TestSharePage::error_status_page_without_data_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retry_after"); // the header's value; none when empty
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<int>("seconds"); // the failure's retry_after

    QTest::newRow("404") << 404 << QByteArray() << FailureKind::page_status << -1;
    QTest::newRow("503, Retry-After in seconds")
        << 503 << QByteArray("120") << FailureKind::page_status << 120;
    QTest::newRow("429, Retry-After a date gone by")
        << 429 << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << FailureKind::page_status << 0;
    QTest::newRow("503, Retry-After that is no time")
        << 503 << QByteArray("later") << FailureKind::page_status << -1;
    QTest::newRow("200 is no status to tell")
        << 200 << QByteArray("5") << FailureKind::no_recording_data << -1;
}

void TestSharePage::error_status_page_without_data() {
    QFETCH(int, status);
    QFETCH(QByteArray, retry_after);
    QFETCH(FailureKind, kind);
    QFETCH(int, seconds);

    TestServer server;
    Response page = html("<html><body>Service Unavailable</body></html>", status);
    if (!retry_after.isEmpty())
        page.headers.append({"Retry-After", retry_after});
    server.serve("/play", page);

    try {
        tervalo::read_song_page(test_thread_task(), server.url("/play"), TransferSettings{});
        QFAIL("read a page without data");
    } catch (const Failure& failure) {
        QCOMPARE(failure.kind, kind);
        QCOMPARE(failure.retry_after, seconds);
        if (kind == FailureKind::page_status) {
            QCOMPARE(failure.number, status);
            QCOMPARE(failure_sentence(failure), u"分享页面返回 %1"_s.arg(status));
            QCOMPARE(failure_kind_name(failure.kind), u"page_status"_s);
        }
    }
}

// The short address has no page of its own, only a Location. The single hit on the target shows
// that it was fetched once, and the song that it was read.
void TestSharePage::redirect_is_followed() {
    TestServer server;
    server.serve("/s/short", redirect_to(server.url("/play?s=Vq2bX7pLm0")));
    server.serve("/play?s=Vq2bX7pLm0", html(test_data(u"pages/song.html")));

    SongPage read;
    QVERIFY_THROWS_NO_EXCEPTION(read = tervalo::read_song_page(test_thread_task(),
                                                               server.url("/s/short"),
                                                               TransferSettings{}));
    QCOMPARE(read, song_html);
    QCOMPARE(server.hits("/play?s=Vq2bX7pLm0"), 1);
}

void TestSharePage::https_to_http_redirect_fails_data() {
    QTest::addColumn<bool>("from_http"); // the chain starts on plain HTTP and reaches https later

    QTest::newRow("from https to http") << false;
    QTest::newRow("from http to https and back to http") << true;
}

// The step from https down to http is refused wherever it comes in the chain. A check that looked
// only at the scheme of the first address would miss the row that starts on http.
void TestSharePage::https_to_http_redirect_fails() {
    SKIP_WITHOUT_TLS_SERVER();
    QFETCH(bool, from_http);

    TestServer plain;
    plain.serve("/play", html(test_data(u"pages/song.html")));
    TestServer secure(Tls::trusted);
    // Two servers are needed, one for each scheme. They point at each other, so both must be
    // running before either redirect can be written.
    secure.serve("/s/short", redirect_to(plain.url("/play")));
    plain.serve("/s/first", redirect_to(secure.url("/s/short")));

    const QString start = from_http ? plain.url("/s/first") : secure.url("/s/short");
    QCOMPARE(failure_kind([&] {
                 tervalo::extract_page_data(test_thread_task(), start, TransferSettings{});
             }),
             FailureKind::insecure_redirect);
    // The secure server was asked and the plain page was not: the redirect is refused before a
    // request goes out, not after the page has arrived.
    QCOMPARE(secure.hits("/s/short"), 1);
    QCOMPARE(plain.hits("/play"), 0);
}

void TestSharePage::redirect_to_a_local_page_fails() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile local_page(folder.filePath(u"play.html"_s));
    QVERIFY(local_page.open(QIODevice::WriteOnly));
    local_page.write(test_data(u"pages/song.html"));
    // Closed so that the whole page is on disk and readable. If the redirect were followed, the
    // reading would succeed and the test would fail.
    local_page.close();
    TestServer server;
    server.serve("/s/short", redirect_to(u"file://"_s + QFileInfo(local_page).absoluteFilePath()));

    QVERIFY_THROWS_EXCEPTION(
        Failure,
        tervalo::extract_page_data(test_thread_task(), server.url("/s/short"), TransferSettings{}));
    // The one hit shows that the redirect was served, so the failure comes from its target and not
    // from the first address.
    QCOMPARE(server.hits("/s/short"), 1);
}

void TestSharePage::untrusted_certificate_fails() {
    SKIP_WITHOUT_TLS_SERVER();
    TestServer server(Tls::untrusted);
    server.serve("/play", html(test_data(u"pages/song.html")));

    QVERIFY_THROWS_EXCEPTION(
        Failure,
        tervalo::extract_page_data(test_thread_task(), server.url("/play"), TransferSettings{}));
    // No request reached the server: the connection fails over the certificate, before the address
    // of the page is sent.
    QCOMPARE(server.hits("/play"), 0);
}

// Every address the program refuses to fetch, pages and recordings alike, as they go through one
// check; the media tests and the window's each keep one row that shows the check is on their path.
void TestSharePage::non_web_address_fails_data() {
    // "PORT" stands for a server that serves /play, "LOCAL_PAGE" for the path of a readable page.
    QTest::addColumn<QString>("address");

    QTest::newRow("file: of a readable page") << u"file://LOCAL_PAGE"_s;
    QTest::newRow("file://localhost of a readable page") << u"file://localhostLOCAL_PAGE"_s;
    QTest::newRow("file: of a system file") << u"file:///etc/passwd"_s;
    QTest::newRow("ftp:") << u"ftp://127.0.0.1:PORT/play"_s;
    // A missing scheme is not filled in with http, here or in the next two rows. In
    // "localhost:PORT/play" the part before the colon can even be taken for a scheme.
    QTest::newRow("no scheme") << u"127.0.0.1:PORT/play"_s;
    QTest::newRow("no scheme, host name") << u"localhost:PORT/play"_s;
    QTest::newRow("no scheme, scheme-relative") << u"//127.0.0.1:PORT/play"_s;
    QTest::newRow("path of a readable page") << u"LOCAL_PAGE"_s;
    QTest::newRow("no host") << u"http:///play"_s;
    QTest::newRow("empty") << QString();
    // libcurl refuses an address over 8 MB only once it is handed one.
    QTest::newRow("an address of 8 MiB")
        << u"http://127.0.0.1:PORT/play?s="_s + QString(8 << 20, u'a');
}

void TestSharePage::non_web_address_fails() {
    QFETCH(QString, address);

    TestServer server;
    // The page is served and also lies readable on disk, so each address that leads to one of them
    // would give a song if it were fetched. The failure can then only come from the refusal.
    server.serve("/play", html(test_data(u"pages/song.html")));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile local_page(folder.filePath(u"play.html"_s));
    QVERIFY(local_page.open(QIODevice::WriteOnly));
    local_page.write(test_data(u"pages/song.html"));
    local_page.close();

    // The port and the path are known only now, as server and folder are made anew for each table
    // row. Addresses without a placeholder stay as they are.
    address.replace(u"PORT"_s, QString::number(server.port()));
    address.replace(u"LOCAL_PAGE"_s, QFileInfo(local_page).absoluteFilePath());
    // One kind for all of the rows, which tells a refused address from one that was tried and
    // failed to connect.
    QCOMPARE(failure_kind([&] {
                 tervalo::extract_page_data(test_thread_task(), address, TransferSettings{});
             }),
             FailureKind::not_web_address);
    QCOMPARE(server.hits("/play"), 0);
}

// refused_address() ends with a slash, so "play" completes the path. The address itself is a valid
// one, and the failure comes from the attempt to connect.
void TestSharePage::connection_refused_fails() {
    QVERIFY_THROWS_EXCEPTION(Failure, tervalo::extract_page_data(test_thread_task(),
                                                                 refused_address() + u"play"_s,
                                                                 TransferSettings{}));
}

TERVALO_TEST_GUILESS_MAIN(TestSharePage)
#include "test_share_page.moc"
