/*
 * Checks how recordings are named, fetched and saved, from single rules up to a whole download
 * from a share page. Most tests start a TestServer, put an earlier file into a temporary folder,
 * fetch through save_at, and then compare the kind of failure, the folder's entries and the file's
 * bytes: a failed save must leave the earlier file as it was and nothing beside it. Tests that
 * need another thread start it through Workers and read its result only after the worker has
 * ended. The speed rule, the box reader, the start check and the validators are also fed directly,
 * without a network.
 */
#include "downloads/file_names.h"
#include "downloads/media.h"
#include "downloads/media_boxes.h"
#include "downloads/recording_start_check.h"
#include "files.h"
#include "fixtures.h"
#include "mounts.h"
#include "net/failure.h"
#include "net/low_speed_rule.h"
#include "net/system_proxy.h"
#include "net/validators.h"
#include "net/workers.h"
#include "tasks/single_download.h"
#include "tasks/status_texts.h"
#include "test_main.h"
#include "test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QStringEncoder>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// The limits as they ship, far beyond what any local answer takes however busy the machine: a
// transfer meant to succeed, or to fail otherwise, never runs into one. Only a row about a limit
// shortens that limit.
const TransferSettings transfer;

// For a row whose server goes silent: short, so that the stall ends the transfer soon.
const TransferSettings short_stall{.stall_limit = 300ms};

// The shipped low-speed rule over a window of `window` rather than a minute: the same speed, at
// least 1 KiB a second, judged over a shorter stretch. The other limits are as shipped.
TransferSettings low_speed_rule_over(std::chrono::seconds window) {
    // The bytes shrink with the window, multiplied before the division so that whole numbers lose
    // nothing on the way: 1 KiB a second over a minute is 61440 bytes, and over 3 s it becomes
    // 61440 * 3 / 60 = 3072.
    const TransferSettings shipped;
    return {.low_speed_bytes = shipped.low_speed_bytes * window / shipped.low_speed_window,
            .low_speed_window = window};
}

// The Failure that `call` ends with; nullopt when it ends without one.
std::optional<Failure> failure_of(const std::function<void()>& call) {
    // For tests that check the message as well as the kind. Only a Failure is caught; any other
    // exception goes on to Qt Test, which reports it as an error of the test.
    try {
        call();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// A listener on 127.0.0.1 whose queue of connections is full and never emptied, so that the
// handshake of one more connection is never answered: connecting to it never completes.
class FullBacklog {
public:
    // Leaves why_not_ empty only when a connection has been left waiting. The fillers are kept as
    // members because each holds its place in the queue for as long as it is open.
    FullBacklog() {
        // Takes effect only when set before listen().
        listener_.setListenBacklogSize(0);
        if (!listener_.listen(QHostAddress::LocalHost)) {
            why_not_ = listener_.errorString();
            return;
        }
        // Qt would otherwise accept the fillers by itself and make room in the system's queue.
        listener_.pauseAccepting();
        // Connections fill the queue until one is left waiting.
        for (int filler = 0; filler < 16; ++filler) {
            auto& socket = fillers_.emplace_back(std::make_unique<QTcpSocket>());
            socket->connectToHost(QHostAddress::LocalHost, listener_.serverPort());
            // Half a second without an answer on this machine's own address is taken as a full
            // queue. That timeout is the result wanted here; any other error means the system
            // refuses rather than waits, and the tests cannot use it.
            if (!socket->waitForConnected(500)) {
                if (socket->error() != QAbstractSocket::SocketTimeoutError)
                    why_not_ = u"this system ends a connection to a full queue at once: "_s +
                               socket->errorString();
                return;
            }
        }
        why_not_ = u"this system lets every connection to a full queue through"_s;
    }

    QString url(const QString& path) const {
        return u"http://127.0.0.1:%1%2"_s.arg(listener_.serverPort()).arg(path);
    }

    // Empties the queue, and answers the first connection that sends a request with `answer`:
    // a connection left waiting is made once the client's system tries its handshake again.
    bool answer_next_request(const QByteArray& answer, std::chrono::milliseconds within) {
        // Closing the fillers does not take their connections out of the queue: they are still
        // accepted below, one after another, until the connection that waits gets its turn. Their
        // sockets never send a request, which tells them from the client's.
        fillers_.clear();
        std::vector<std::unique_ptr<QTcpSocket>> accepted;
        const QDeadlineTimer deadline(within);
        while (!deadline.hasExpired()) {
            if (listener_.waitForNewConnection(10)) {
                while (QTcpSocket* socket = listener_.nextPendingConnection())
                    accepted.emplace_back(socket);
            }
            // Each socket gets 10 ms a round, so silent ones do not hold up the one that has
            // something to say.
            for (const auto& socket : accepted) {
                if (!socket->waitForReadyRead(10))
                    continue;
                QByteArray request = socket->readAll();
                // The request's head may come in pieces. Answering early and closing with bytes
                // unread could reset the connection before the client has the answer.
                while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(1000))
                    request += socket->readAll();
                socket->write(answer);
                socket->disconnectFromHost();
                // The state is looked at first, because the socket may already be closed when
                // disconnectFromHost returns, and waitForDisconnected would then tell false.
                return socket->state() == QAbstractSocket::UnconnectedState ||
                       socket->waitForDisconnected(5000);
            }
        }
        return false;
    }
    // Why connecting does complete here, for QSKIP; empty when it does not.
    const QString& why_not() const { return why_not_; }

private:
    QTcpServer listener_;
    std::vector<std::unique_ptr<QTcpSocket>> fillers_;
    QString why_not_;
};

// Every byte value, in an order that a shifted or repeated chunk would not reproduce.
QByteArray all_byte_values(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every call, and a shorter call gives the start of a
    // longer one. Tests rely on it: a data function and its test each make all_byte_values(5000)
    // and compare the two.
    QRandomGenerator generator(20240611);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Saves the body of `address` at exactly `path`, as a download does once it has chosen the name,
// through `context`, the test thread's unless the caller runs on another.
void save_at(const QString& address, const QString& path, const TransferSettings& settings,
             TaskContext& context = test_thread_task()) {
    // The path is split because the two steps take its parts: the fetch works inside the folder,
    // and place_at then gives the finished file its name there.
    const QFileInfo file(path);
    fetch_media_file(context, address, file.path(), file.fileName(), {}, settings)
        .place_at(file.fileName());
}

// `size` bytes of every byte value that a download takes for a recording: they start as an
// MP3 file does.
QByteArray recording_bytes(qsizetype size) {
    // `size` counts the tag too, whose header is 10 bytes, so it must be 10 or more.
    // recording_bytes(1000) is the tag and 990 bytes after it.
    return after_id3_tag(all_byte_values(size - 10));
}

// Sent whole with a Content-Length that agrees, as the other members keep their defaults; a
// failure of such an answer comes from its bytes, or from the client's side.
Response media(const QByteArray& body) {
    return {.content_type = "audio/mp4", .body = body};
}

// One ISO base media box: its 32-bit size, its type and `payload`.
QByteArray box(const QByteArray& type, const QByteArray& payload) {
    QByteArray size(4, Qt::Uninitialized);
    // The size counts its own 4 bytes and the 4 of the type: box("free", {}) is 8 bytes long and
    // says 8, and a payload of 300 bytes gives 308.
    qToBigEndian<quint32>(quint32(8 + payload.size()), size.data());
    return size + type + payload;
}

// A box whose size comes as 64 bits after its type.
QByteArray large_box(const QByteArray& type, const QByteArray& payload) {
    QByteArray size(8, Qt::Uninitialized);
    // A 32-bit size of 1 says that the real one follows the type. The header is then 16 bytes and
    // counts itself: a payload of 4 bytes gives 20.
    qToBigEndian<quint64>(quint64(16 + payload.size()), size.data());
    return QByteArray::fromHex("00000001") + type + size + payload;
}

// A small M4A: its file type, a movie box and the media data.
QByteArray m4a() {
    // 24 + 308 + 20'008 = 20'340 bytes, the positions that the tests' cuts refer to: first(12)
    // ends inside the file type, chopped(5000) inside the media data. The file type's payload is
    // given its length because it holds NUL bytes.
    return box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42", 16)) + box("moov", all_byte_values(300)) +
           box("mdat", all_byte_values(20'000));
}

// What a RecordingStartCheck writes of `body` when it comes one byte at a time; none when it
// fails, and then it must have written nothing.
std::optional<QByteArray> fed_byte_by_byte(const QByteArray& body) {
    // One byte at a time puts a boundary at every place where the check could wrongly rely on
    // having more. What it holds back while undecided must come out later, in order and complete.
    RecordingStartCheck check(u"http://127.0.0.1/rec/a.m4a"_s);
    QByteArray written;
    const auto write = [&](QByteArrayView bytes) { written.append(bytes); };
    const auto kind = failure_kind([&] {
        for (const char byte : body)
            check.feed(QByteArrayView(&byte, 1), write);
        // A body that ends while the check is still undecided is judged only here, so leaving out
        // finish would lose its bytes or miss its failure.
        check.finish(write);
    });
    if (!kind)
        return written;
    // Another kind of failure, or bytes written before it, comes back as a text. It equals neither
    // nullopt nor the body, so the caller's comparison fails and prints what happened.
    if (*kind != FailureKind::not_recording || !written.isEmpty())
        return "failed as " + QByteArray::number(int(*kind)) + " after writing " + written;
    return std::nullopt;
}

// Saves `response` over an earlier file under `settings`, and checks that the body is saved
// whole, or else refused as `refused` (a FailureKind) with the earlier file as it was.
void save_over_an_earlier_file(const Response& response, int refused,
                               const TransferSettings& settings) {
    // QVERIFY and QCOMPARE leave only the function they stand in. The tests that call this one do
    // nothing afterwards, so a failed check here cannot be followed by steps that count on it.
    TestServer server;
    server.serve("/rec/a.m4a", response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = "the earlier recording";
    QVERIFY(write_file(path, earlier));

    const auto kind = failure_kind([&] { save_at(server.url("/rec/a.m4a"), path, settings); });
    // Checked before the outcome is looked at, since a left-over beside the file is wrong after a
    // save and after a refusal alike.
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    // Rows use -1 for a body that is saved, a number that stands for no kind of failure.
    if (refused < 0) {
        QCOMPARE(kind, std::nullopt);
        QVERIFY(file_bytes(path) == response.body);
        return;
    }
    QCOMPARE(kind, FailureKind(refused));
    QCOMPARE(file_bytes(path), earlier);
    // A slow transfer is given up, not waited out.
    if (kind == FailureKind::too_slow)
        QVERIFY(server.body_bytes_sent("/rec/a.m4a") < response.body.size());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs NAME once for each row
// that NAME_data makes. A new test has to be declared among these slots to run at all, and its
// data function must bear its exact name with "_data" after it.
class TestMedia : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all the tests, so that the HTTPS rows find the test CA in the default
    // configuration already.
    void initTestCase() { trust_test_ca(); }

    void safe_file_name_data();
    void safe_file_name();
    void media_file_path_data();
    void media_file_path();
    void long_names_are_saved_as_shortened();

    void save_media_data();
    void save_media();
    void save_media_follows_redirect();
    void save_media_error_status_data();
    void save_media_error_status();
    void save_media_broken_transfer_data();
    void save_media_broken_transfer();
    void save_media_refused_redirect_data();
    void save_media_refused_redirect();
    void save_media_non_web_address();
    void save_media_missing_folder();
    void save_media_onto_a_folder();
    void save_media_compressed_unasked();
    void save_media_untrusted_certificate();
    void save_media_under_a_file_size_limit_data();
    void save_media_under_a_file_size_limit();
    void save_media_onto_a_full_file_system();
    void save_media_onto_a_locked_file();
    void worker_keeps_its_connections_without_cookies_data();
    void worker_keeps_its_connections_without_cookies();
    void recordings_take_the_proxy_qt_takes_data();
    void recordings_take_the_proxy_qt_takes();
    void system_proxy_asked_once_by_one_thread();
    void stop_while_the_system_is_asked_for_a_proxy();
    void speed_rule_at_the_default_speed_data();
    void speed_rule_at_the_default_speed();
    void unreadable_answer_data();
    void unreadable_answer();
    void connection_never_made_data();
    void connection_never_made();
    void slow_connection_is_no_stall();
    void early_syncs_run_beside_the_fetch_data();
    void early_syncs_run_beside_the_fetch();
    void stop_ends_the_transfer_data();
    void stop_ends_the_transfer();
    void save_media_whole_or_refused_data();
    void save_media_whole_or_refused();
    void save_media_under_the_speed_rule_data();
    void save_media_under_the_speed_rule();
    void low_speed_rule_data();
    void low_speed_rule();
    void media_boxes_data();
    void media_boxes();
    void validator_kinds_data();
    void validator_kinds();
    void media_flavours_are_saved_byte_for_byte_data();
    void media_flavours_are_saved_byte_for_byte();
    void error_answers_are_not_recordings_data();
    void error_answers_are_not_recordings();

    void download_data();
    void download();
    void download_media_fails_data();
    void download_media_fails();
    void download_page_unreadable_data();
    void download_page_unreadable();
};

// The rows of the loop hold under all four sets of rules, each under a tag with the rules' name in
// front; the rows after it show where the rules part. A replaced character becomes exactly one
// underscore, so the expected names are as long as the names given, save where macOS composes
// characters or Windows adds a mark to a device name.
void TestMedia::safe_file_name_data() {
    QTest::addColumn<FileNameRules>("rules");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Built character by character because it starts with U+0000, which would end a plain literal:
    // 32 characters, and U+007F as the 33rd.
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    controls.append(QChar(0x7f));
    const QString replaced_controls(controls.size(), u'_');

    QString c1_controls;
    for (char16_t c = 0x80; c <= 0x9f; ++c)
        c1_controls.append(QChar(c));
    // Bidirectional marks, embeddings, overrides and isolates, and zero-width characters.
    const QString invisible =
        u"\u061c\u200b\u200c\u200d\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2060\u2066\u2067"
        u"\u2068\u2069\ufeff"_s;

    // Three ways for half a pair to stand alone: a high one before a letter, a low one after a
    // letter, and a high one at the end. The whole pair of the emoji between them has to stay.
    const QString lone_surrogates =
        QString(QChar(0xD800)) + u"a"_s + QChar(0xDC00) + u"🎤"_s + QChar(0xDBFF);
    for (const FileNameRules rules : {FileNameRules::posix, FileNameRules::casefold,
                                      FileNameRules::macos, FileNameRules::windows}) {
        const QByteArray prefix = rules == FileNameRules::posix      ? "posix: "
                                  : rules == FileNameRules::casefold ? "casefold: "
                                  : rules == FileNameRules::macos    ? "macos: "
                                                                     : "windows: ";
        // Gives back a pointer, because a lambda with a deduced return type would drop the
        // reference that newRow returns and try to copy the row.
        const auto row = [&](const char* tag) { return &QTest::newRow(prefix + tag); };
        *row("separators") << rules << u"a/b\\c/"_s << u"a_b_c_"_s;
        *row("parent and separator") << rules << u"../x"_s << u".._x"_s;
        // Names of this folder and the one above it, as a field of a template may come to.
        *row("parent alone") << rules << u".."_s << u"__"_s;
        *row("this folder") << rules << u"."_s << u"_"_s;
        *row("empty") << rules << QString() << u"_"_s;
        *row("U+0000 to U+001F and U+007F") << rules << controls << replaced_controls;
        // The name would end at the NUL, and the page would choose the extension.
        *row("NUL before a made-up extension") << rules << u"new.sh\u0000x"_s << u"new.sh_x"_s;
        *row("CJK and emoji kept") << rules << u"晴天-小雨🎤"_s << u"晴天-小雨🎤"_s;
        *row("device name inside a longer name kept")
            << rules << u"CONSOLE-COM10"_s << u"CONSOLE-COM10"_s;
        // The file would hold U+FFFD where the name said something else.
        *row("lone surrogates") << rules << lone_surrogates << u"_a_🎤_"_s;
        *row("U+0080 to U+009F") << rules << c1_controls << QString(c1_controls.size(), u'_');
        // A terminal takes U+009B for ESC [ when the name is listed.
        *row("CSI in a nickname") << rules << u"\u009b31mred"_s << u"_31mred"_s;
        *row("invisible characters") << rules << invisible << QString(invisible.size(), u'_');
        // Shown right to left from the override on: "evil_-_exe_.m4a" reads as an .exe.
        *row("right-to-left override")
            << rules << u"evil\u202e-\u202eexe_.m4a"_s << u"evil_-_exe_.m4a"_s;
        *row("a leading dash") << rules << u"-rf"_s << u"_rf"_s;
        *row("inner dashes kept") << rules << u"a-b-"_s << u"a-b-"_s;
        // A later run would remove the one as a left-over, and continue the other.
        *row("a temporary file's name")
            << rules << u".s.AbC123.tervalo-part"_s << u"_s.AbC123.tervalo-part"_s;
        *row("a partial file's name") << rules << u".s.Part"_s << u"_s.Part"_s;
        *row("other hidden names kept") << rules << u".s.parts"_s << u".s.parts"_s;
    }
    QTest::newRow("macos: stored in the composed form")
        << FileNameRules::macos << u"Cafe\u0301"_s << u"Caf\u00e9"_s;
    QTest::newRow("casefold: Windows-only characters kept")
        << FileNameRules::casefold << u"Love?Me"_s << u"Love?Me"_s;
    QTest::newRow("posix: Windows-only characters kept")
        << FileNameRules::posix << u"<>:\"|?*"_s << u"<>:\"|?*"_s;
    QTest::newRow("posix: trailing dots and spaces kept")
        << FileNameRules::posix << u"a. ."_s << u"a. ."_s;
    QTest::newRow("posix: device names kept") << FileNameRules::posix << u"CON"_s << u"CON"_s;
    QTest::newRow("windows: reserved characters")
        << FileNameRules::windows << u"a<b>c:d\"e|f?g*h"_s << u"a_b_c_d_e_f_g_h"_s;
    QTest::newRow("windows: CJK and emoji kept")
        << FileNameRules::windows << u"晴天:小雨🎤"_s << u"晴天_小雨🎤"_s;
    // Each of the four characters after the "a", two dots and two spaces, is replaced by itself;
    // trailing dots and spaces are not simply cut off.
    QTest::newRow("windows: trailing dots and spaces")
        << FileNameRules::windows << u"a. . "_s << u"a____"_s;
    QTest::newRow("windows: inner dots and spaces kept")
        << FileNameRules::windows << u" a. b"_s << u" a. b"_s;
    QTest::newRow("windows: only dots") << FileNameRules::windows << u".."_s << u"__"_s;
    // The case of the letters does not matter, and the superscript one counts as a digit here. A
    // name that is only a device's gets its mark at the end; with an extension the mark goes
    // before the first dot, since the part before that dot is what makes the name a device:
    // "CON.x-nick" becomes "CON_.x-nick".
    for (const QString& device : {u"CON"_s, u"prn"_s, u"Aux"_s, u"NUL"_s, u"COM1"_s, u"com9"_s,
                                  u"LPT1"_s, u"lpt9"_s, u"COM\u00b9"_s}) {
        QTest::addRow("windows: %s", qPrintable(device))
            << FileNameRules::windows << device << device + u'_';
        QTest::addRow("windows: %s with an extension", qPrintable(device))
            << FileNameRules::windows << device + u".x-nick"_s << device + u"_.x-nick"_s;
    }
    QTest::newRow("windows: device name, space before the dot")
        << FileNameRules::windows << u"nul .txt"_s << u"nul _.txt"_s;
}

void TestMedia::safe_file_name() {
    QFETCH(FileNameRules, rules);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    // Qualified because this member function has the same name and would be found first.
    QCOMPARE(tervalo::safe_file_name(name, rules), expected);
}

// Song, nickname, copy number and extension become one name. The rules apply to the joined parts,
// not to each alone: ".." and "." give "..-..m4a", where neither is a folder any more, while an
// empty song leaves the dash in front, which is then replaced.
void TestMedia::media_file_path_data() {
    QTest::addColumn<FileNameRules>("rules");
    QTest::addColumn<QString>("song");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<MediaKind>("kind");
    QTest::addColumn<int>("copy");
    QTest::addColumn<QString>("expected"); // the file's name inside the folder

    const auto posix = FileNameRules::posix;
    const auto windows = FileNameRules::windows;
    const auto audio = MediaKind::audio;
    QTest::newRow("audio") << posix << u"晴天"_s << u"小雨"_s << audio << 1 << u"晴天-小雨.m4a"_s;
    QTest::newRow("video") << posix << u"晴天"_s << u"小雨"_s << MediaKind::video << 1
                           << u"晴天-小雨.mp4"_s;
    QTest::newRow("second copy") << posix << u"晴天"_s << u"小雨"_s << audio << 2
                                 << u"晴天-小雨 (2).m4a"_s;
    QTest::newRow("parent folder") << posix << u"../x"_s << u"n"_s << audio << 1 << u".._x-n.m4a"_s;
    QTest::newRow("only dots") << posix << u".."_s << u"."_s << audio << 1 << u"..-..m4a"_s;
    QTest::newRow("absolute") << posix << u"/etc/x"_s << u"n"_s << audio << 1 << u"_etc_x-n.m4a"_s;
    QTest::newRow("backslash") << posix << u"..\\x"_s << u"n"_s << audio << 1 << u".._x-n.m4a"_s;
    QTest::newRow("NUL in the nickname")
        << posix << u"song"_s << u"new.sh\u0000x"_s << audio << 1 << u"song-new.sh_x.m4a"_s;
    QTest::newRow("windows: drive")
        << windows << u"C:\\x"_s << u"n"_s << audio << 1 << u"C__x-n.m4a"_s;
    // The dot ends the part before the extension, and is replaced though ".m4a" follows it.
    QTest::newRow("windows: trailing dot of the nickname")
        << windows << u"s"_s << u"n."_s << audio << 1 << u"s-n_.m4a"_s;

    // 255 bytes of UTF-8 (or UTF-16 units on Windows), less the 7 of the temporary file's
    // suffix: 248 for the whole name.
    const QString song_90(90, u'歌'); // 270 bytes of UTF-8
    // "-小雨" takes 7 bytes and ".m4a" 4, which leaves 248 - 11 = 237 bytes for the song: 79
    // characters of 3 bytes.
    QTest::newRow("90 CJK characters: the song is shortened")
        << posix << song_90 << u"小雨"_s << audio << 1 << QString(79, u'歌') + u"-小雨.m4a"_s;
    // The mark " (2)" takes 4 bytes more. 233 are left, which hold 77 whole characters; the 2
    // bytes over stay unused rather than hold part of another.
    QTest::newRow("90 CJK characters, second copy")
        << posix << song_90 << u"小雨"_s << audio << 2 << QString(77, u'歌') + u"-小雨 (2).m4a"_s;
    // Counted in UTF-16 units the same name is short: 90 + 3 + 4 = 97 of 248.
    QTest::newRow("90 CJK characters fit on Windows")
        << windows << song_90 << u"小雨"_s << audio << 1 << song_90 + u"-小雨.m4a"_s;
    // "-n.m4a" leaves 242 bytes. After the "a" there are 241, room for 60 emoji of 4 bytes with 1
    // byte over. The "a" is there to make the limit fall inside an emoji.
    QTest::newRow("emoji are not split")
        << posix << u"a"_s + u"🎤"_s.repeated(100) << u"n"_s << audio << 1
        << u"a"_s + u"🎤"_s.repeated(60) + u"-n.m4a"_s;
    // The same in UTF-16 units: 241 are left after the "a", and 120 pairs take 240 of them.
    QTest::newRow("windows: surrogate pairs are not split")
        << windows << u"a"_s + u"🎤"_s.repeated(200) << u"n"_s << audio << 1
        << u"a"_s + u"🎤"_s.repeated(120) + u"-n.m4a"_s;
    // " (3).m4a" leaves 240 bytes. The nickname alone has 300, so the song goes altogether and the
    // dash comes first, replaced by an underscore: 1 + 79 * 3 = 238 bytes, with no room for
    // another character.
    QTest::newRow("a nickname too long: the song goes, then the nickname is shortened")
        << posix << u"song"_s << QString(100, u'昵') << audio << 3
        << u"_"_s + QString(79, u'昵') + u" (3).m4a"_s;
    // The mark must be counted before the name is cut: "CON_." is 5 units and 237 letters follow,
    // 242 in all, and "-n.m4a" makes 248. Marked after the cut, the name would be one unit too
    // long.
    QTest::newRow("windows: the mark after a device name still fits")
        << windows << u"CON."_s + QString(300, u'a') << u"n"_s << audio << 1
        << u"CON_."_s + QString(237, u'a') + u"-n.m4a"_s;
    QTest::newRow("exFAT, FAT, NTFS: Windows' characters replaced")
        << windows << u"Love?Me"_s << u"n"_s << audio << 1 << u"Love_Me-n.m4a"_s;
    // 243 letters are one more than fit, so one is cut: 242 + 6 = 248, and nothing of the room
    // stays unused.
    QTest::newRow("just fits") << posix << QString(243, u'a') << u"n"_s << audio << 1
                               << QString(242, u'a') + u"-n.m4a"_s;
    QTest::newRow("no song") << posix << QString() << u"n"_s << audio << 1 << u"_n.m4a"_s;
    QTest::newRow("no song, no nickname")
        << posix << QString() << QString() << audio << 1 << u"_.m4a"_s;
    QTest::newRow("a song that starts with a dash")
        << posix << u"-rf"_s << u"n"_s << audio << 1 << u"_rf-n.m4a"_s;
    QTest::newRow("an override in the nickname")
        << posix << u"s"_s << u"evil\u202e-\u202eexe_"_s << audio << 1 << u"s-evil_-_exe_.m4a"_s;
    QTest::newRow("a C1 control in the nickname")
        << posix << u"s"_s << u"\u009b31m"_s << audio << 1 << u"s-_31m.m4a"_s;
    // Cut between characters as people see them: e and its accents stay together (3 bytes for
    // "e\u0301", 242 for the song), as do an emoji and its skin tone (8 bytes, 239 left).
    QTest::newRow("combining accents are not split")
        << posix << u"e\u0301"_s.repeated(100) << u"n"_s << audio << 1
        << u"e\u0301"_s.repeated(80) + u"-n.m4a"_s;
    // Three units for one visible character: 80 of them take 240 of the 242 units, and the last 2
    // units are not filled with a letter that lacks an accent.
    QTest::newRow("windows: combining accents are not split")
        << windows << u"e\u0301\u0323"_s.repeated(100) << u"n"_s << audio << 1
        << u"e\u0301\u0323"_s.repeated(80) + u"-n.m4a"_s;
    QTest::newRow("an emoji keeps its skin tone")
        << posix << u"👍🏽"_s.repeated(40) << u"nnnn"_s << audio << 1
        << u"👍🏽"_s.repeated(29) + u"-nnnn.m4a"_s;
}

void TestMedia::media_file_path() {
    QFETCH(FileNameRules, rules);
    QFETCH(QString, song);
    QFETCH(QString, nick);
    QFETCH(MediaKind, kind);
    QFETCH(int, copy);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The address stays empty, as the name is made from the song, the nickname and the kind alone.
    const Recording recording{.kind = kind, .address = {}, .song_name = song, .nick = nick};
    const QString path = tervalo::media_file_path(folder.path(), recording, copy, rules);
    // Compared as a whole path, so that a separator left in either name would show.
    QCOMPARE(path, folder.path() + u'/' + expected);
    // Resolving "." and ".." must not leave the folder either.
    QCOMPARE(QDir::cleanPath(path), folder.path() + u'/' + expected);
}

// Goes through the whole download, with the name taken from a share page, because the limit has to
// hold for the temporary file as well as for the final one.
void TestMedia::long_names_are_saved_as_shortened() {
    // A name over the file system's limit would fail at the first write, or, before names were
    // shortened, only after the whole body had arrived.
    TestServer server;
    const QByteArray body = recording_bytes(100'000);
    server.serve("/rec/a.m4a", media(body));
    server.serve("/play?s=long", {.content_type = "text/html; charset=utf-8",
                                  .body = song_page_html(server.url("/rec/a.m4a"), {},
                                                         QString(300, u'歌'), u"小雨"_s)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingWindow window;

    QVERIFY_THROWS_NO_EXCEPTION(tervalo::download(window.services(), window.report(),
                                                  test_thread_task(), folder.path(),
                                                  server.url("/play?s=long"), transfer));
    // 255 units less the temporary file's 7: bytes of UTF-8 (3 a 歌), or UTF-16 units on Windows.
    if (under_wine())
        QSKIP("Wine keeps Windows' names on the host's file system, in at most 255 bytes");
    // On Windows 248 units less 3 for "-小雨" and 4 for ".m4a" leave 241; elsewhere 237 bytes hold
    // 79 characters.
    const qsizetype songs =
        tervalo::native_file_name_rules() == tervalo::FileNameRules::windows ? 241 : 79;
    const QString expected = QString(songs, u'歌') + u"-小雨.m4a"_s;
    QCOMPARE(folder_entries(folder.path()), QStringList{expected});
    QVERIFY(file_bytes(folder.filePath(expected)) == body);
}

// The 4 MiB bodies are larger than the server's queue and arrive in many pieces. The short text is
// given its length of 23 because it has a NUL inside, which a string function along the way would
// stop at.
void TestMedia::save_media_data() {
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("compressing"); // the server deflates the body when asked to

    QTest::newRow("http, text after an ID3 tag")
        << Tls::none << after_id3_tag(QByteArray("not really audio\r\n\0tail", 23)) << false;
    QTest::newRow("http, 4 MB of all byte values")
        << Tls::none << recording_bytes(4 << 20) << false;
    QTest::newRow("https, 4 MB of all byte values")
        << Tls::trusted << recording_bytes(4 << 20) << false;
    // The server compresses only for a request that says it accepts deflate. The row holds if the
    // file has the plain 600'000 bytes and the tag, whatever was agreed on the way.
    QTest::newRow("http, a server that compresses")
        << Tls::none << after_id3_tag(QByteArray("audio ").repeated(100'000)) << true;
}

void TestMedia::save_media() {
    QFETCH(Tls, tls);
    if (tls != Tls::none)
        SKIP_WITHOUT_TLS_SERVER();
    QFETCH(QByteArray, body);
    QFETCH(bool, compressing);

    TestServer server(tls);
    Response response = media(body);
    response.deflate_if_accepted = compressing;
    // Routes match the whole target, so a request that lost its "?vkey=1" would get a 404.
    server.serve("/rec/a.m4a?vkey=1", response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QVERIFY_THROWS_NO_EXCEPTION(
        save_at(server.url("/rec/a.m4a?vkey=1"), folder.filePath(u"a.m4a"_s), transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QVERIFY(file_bytes(folder.filePath(u"a.m4a"_s)) == body);
}

void TestMedia::save_media_follows_redirect() {
    TestServer server;
    const QByteArray body = recording_bytes(100'000);
    // A Location without a host has to be resolved against the address that sent it.
    server.serve("/rec/a.m4a", {.status = 302, .headers = {{"Location", "/cdn/a.m4a"}}});
    server.serve("/cdn/a.m4a", media(body));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The 302 comes with "Content-Length: 0" and "Connection: close", and Qt at times joins its
    // headers to the final answer's: a race, so it is run again and again.
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY_THROWS_NO_EXCEPTION(
            save_at(server.url("/rec/a.m4a"), folder.filePath(u"a.m4a"_s), transfer));
        QVERIFY(file_bytes(folder.filePath(u"a.m4a"_s)) == body);
    }
    // One request a round for the final address: a transfer that failed and was quietly tried
    // again would show here, although the file came out right.
    QCOMPARE(server.hits("/cdn/a.m4a"), rounds);
}

void TestMedia::save_media_error_status_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("earlier_file");

    QTest::newRow("404") << 404 << false;
    QTest::newRow("404, earlier file") << 404 << true;
    QTest::newRow("500, earlier file") << 500 << true;
}

// The server sends a complete answer whose length agrees, so the status and the page in it are
// what is wrong. Its body must reach neither the earlier file nor, where there is none, a new one.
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

    // Qt once warned on the console, in about half of the runs, when the transfer of an error
    // answer was ended.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    for (int attempt = 0; attempt < 10; ++attempt) {
        QCOMPARE(failure_kind([&] { save_at(server.url("/rec/a.m4a"), path, transfer); }),
                 FailureKind::media_status);
    }
    // Without an earlier file the folder has to stay empty: no file of no bytes, and no temporary
    // one.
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
    // Silent rows run once, since each attempt lasts as long as the stall limit.
    QTest::newRow("stall") << Tls::none << Behaviour::stall << 1 << false;
    QTest::newRow("stall half-way through the body")
        << Tls::none << Behaviour::stall_midway << 1 << false;
    QTest::newRow("closed before the headers")
        << Tls::none << Behaviour::close_before_headers << 1 << false;
}

// Whatever way the server breaks off, the save must end with a Failure. The body has 2 MiB, so the
// rows that stop midway deliver 1 MiB under a Content-Length of twice that, enough to have been
// written to disk before the break.
void TestMedia::save_media_broken_transfer() {
    QFETCH(Tls, tls);
    if (tls != Tls::none)
        SKIP_WITHOUT_TLS_SERVER();
    QFETCH(Behaviour, behaviour);
    QFETCH(int, attempts);
    QFETCH(bool, compressing);

    TestServer server(tls);
    server.serve("/rec/a.m4a", {.content_type = "audio/mp4",
                                .body = recording_bytes(2 << 20),
                                .behaviour = behaviour,
                                .deflate_if_accepted = compressing});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = "the earlier recording";
    QVERIFY(write_file(path, earlier));

    // The short limit is kept to the servers that go silent. In the other rows it might end a slow
    // transfer before the break that the row is about.
    const bool silent = behaviour == Behaviour::stall || behaviour == Behaviour::stall_midway;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QVERIFY_THROWS_EXCEPTION(
            Failure, save_at(server.url("/rec/a.m4a"), path, silent ? short_stall : transfer));
    }
    // Looked at after all the attempts, so the left-over of any one of them would still be there
    // to see.
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QCOMPARE(file_bytes(path), earlier);
}

void TestMedia::save_media_refused_redirect_data() {
    QTest::addColumn<Tls>("tls");
    // Where the recording's address sends the client; "PLAIN" stands for a plain HTTP server
    // that serves /cdn/a.m4a, "SECURE" for an HTTPS server whose /up sends the client there,
    // "LOCAL_FILE" for the path of a readable file.
    QTest::addColumn<QByteArray>("location");

    // The first two rows never end by themselves: one address names itself, and the other two name
    // each other through the 301 of /rec/b.m4a. The client has to give up on its own.
    QTest::newRow("to itself") << Tls::none << QByteArray("/rec/a.m4a");
    QTest::newRow("round two addresses") << Tls::none << QByteArray("/rec/b.m4a");
    QTest::newRow("from https to http") << Tls::trusted << QByteArray("PLAIN/cdn/a.m4a");
    QTest::newRow("from http to https and back to http") << Tls::none << QByteArray("SECURE/up");
    QTest::newRow("to file: of a readable file") << Tls::none << QByteArray("file://LOCAL_FILE");
}

void TestMedia::save_media_refused_redirect() {
    QFETCH(Tls, tls);
    QFETCH(QByteArray, location);
    // Asked before the placeholder is replaced below, since afterwards the location starts with
    // "https:".
    const bool through_https = location.startsWith("SECURE");
    if (tls != Tls::none || through_https)
        SKIP_WITHOUT_TLS_SERVER();

    TestServer plain;
    plain.serve("/cdn/a.m4a", media(after_id3_tag("the recording")));
    // Made only for the row that needs it, and kept outside the block so that it serves until the
    // test ends.
    std::optional<TestServer> secure;
    if (through_https) {
        secure.emplace(Tls::trusted);
        secure->serve("/up",
                      {.status = 302, .headers = {{"Location", plain.url("/cdn/a.m4a").toUtf8()}}});
        location.replace("SECURE", secure->base().toUtf8());
    }
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString local_file = elsewhere.filePath(u"a.m4a"_s);
    // The file exists and can be read, so the refusal must come from the scheme; a missing file
    // would fail the transfer for another reason and prove nothing.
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

    const auto kind = failure_kind([&] { save_at(server.url("/rec/a.m4a"), path, transfer); });
    QVERIFY(kind);
    // Only the steps from https to http have a kind of their own to check. For the loops and the
    // file address any Failure will do.
    if (tls != Tls::none || through_https)
        QCOMPARE(kind, FailureKind::insecure_redirect);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QVERIFY(file_bytes(path) == earlier);
    // The redirect has to be refused before the plain server is asked: a request already sent
    // would have told the address in clear.
    QCOMPARE(plain.hits("/cdn/a.m4a"), 0);
}

// The check of every address (the table of test_share_page) stands on a recording's path too.
void TestMedia::save_media_non_web_address() {
    TestServer server;
    server.serve("/a.m4a", media(after_id3_tag("audio")));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString local_file = elsewhere.filePath(u"a.m4a"_s);
    QVERIFY(write_file(local_file, "audio"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The address names a file that exists, with a body that could be copied. Only the check of
    // the address stands between it and the folder.
    const QString address = u"file://"_s + QFileInfo(local_file).absoluteFilePath();
    QCOMPARE(failure_kind([&] { save_at(address, folder.filePath(u"a.m4a"_s), transfer); }),
             FailureKind::not_web_address);
    QCOMPARE(folder_entries(folder.path()), QStringList());
    QCOMPARE(server.hits("/a.m4a"), 0);
}

void TestMedia::save_media_missing_folder() {
    TestServer server;
    server.serve("/a.m4a", media(after_id3_tag("audio")));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The folder "missing" is not created on the way, as the empty listing below shows.
    QVERIFY_THROWS_EXCEPTION(
        Failure, save_at(server.url("/a.m4a"), folder.filePath(u"missing/a.m4a"_s), transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList());
}

void TestMedia::save_media_onto_a_folder() {
    TestServer server;
    server.serve("/a.m4a", media(after_id3_tag("audio")));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The recording's name is taken by a folder that holds a file. Putting the recording in its
    // place must fail; removing the folder first would lose what is in it, which the file "kept"
    // would show.
    QVERIFY(QDir(folder.path()).mkpath(u"a.m4a"_s));
    const QString inside = folder.filePath(u"a.m4a/kept"_s);
    QVERIFY(write_file(inside, "kept"));

    QVERIFY_THROWS_EXCEPTION(Failure,
                             save_at(server.url("/a.m4a"), folder.filePath(u"a.m4a"_s), transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QCOMPARE(folder_entries(folder.filePath(u"a.m4a"_s)), QStringList{u"kept"_s});
    QCOMPARE(file_bytes(inside), "kept");
}

void TestMedia::save_media_compressed_unasked() {
    TestServer server;
    // Sets the header by hand, so the server compresses without looking at what the request
    // accepts. sliced(4) drops the length that qCompress puts in front of the zlib stream.
    server.serve("/a.m4a", {.content_type = "audio/mp4",
                            .headers = {{"Content-Encoding", "deflate"}},
                            .body = qCompress(QByteArray("audio ").repeated(1000)).sliced(4)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    QVERIFY(write_file(path, "the earlier recording"));

    // Saved as they came, those bytes would not be the recording.
    QVERIFY_THROWS_EXCEPTION(Failure, save_at(server.url("/a.m4a"), path, transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QCOMPARE(file_bytes(path), "the earlier recording");
}

void TestMedia::save_media_untrusted_certificate() {
    SKIP_WITHOUT_TLS_SERVER();
    TestServer server(Tls::untrusted);
    server.serve("/a.m4a", media(after_id3_tag("audio")));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // The answer itself is a proper recording, so only the certificate can fail this save, and no
    // hit below means that the handshake ended before a request was sent.
    QVERIFY_THROWS_EXCEPTION(Failure,
                             save_at(server.url("/a.m4a"), folder.filePath(u"a.m4a"_s), transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    QCOMPARE(server.hits("/a.m4a"), 0);
}

void TestMedia::save_media_under_a_file_size_limit_data() {
    QTest::addColumn<qint64>("limit"); // bytes the child may write into one file
    QTest::addColumn<bool>("saved");

    // The same number as the body's size in the test; the rows are cuts relative to it. size / 2
    // is 1'055'000, and the last two rows lie one byte apart on either side of success: with room
    // for 2'109'999 bytes the save must fail, with 2'110'000 it must succeed.
    const qint64 size = 2'110'000;
    QTest::newRow("cut at the first byte") << qint64(0) << false;
    QTest::newRow("cut in the middle") << size / 2 << false;
    QTest::newRow("cut within the last KiB") << size - 700 << false;
    QTest::newRow("cut at the last byte") << size - 1 << false;
    QTest::newRow("room for every byte") << size << true;
}

void TestMedia::save_media_under_a_file_size_limit() {
#ifndef SAVE_MEDIA_DRIVER
    QSKIP("needs a POSIX limit on file sizes");
#else
    QFETCH(qint64, limit);
    QFETCH(bool, saved);

    TestServer server;
    const QByteArray body = recording_bytes(2'110'000);
    server.serve("/rec/a.m4a", media(body));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = "the earlier recording";
    QVERIFY(write_file(path, earlier));

    // The limit holds for a whole process, so a child takes it; set here, it would also stop the
    // files that the tests themselves write.
    QProcess child;
    child.start(QStringLiteral(SAVE_MEDIA_DRIVER),
                {server.url("/rec/a.m4a"), path, QString::number(limit)});
    QVERIFY(child.waitForFinished(30'000));
    const QByteArray said = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), saved ? 0 : 1);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    if (saved) {
        QVERIFY(file_bytes(path) == body);
        return;
    }
    // The driver prints the kind as a number, a space and the message. The text "File too large"
    // is the system's for EFBIG, which shows that the cause of the failed write reaches the
    // message.
    QVERIFY2(said.startsWith(QByteArray::number(int(FailureKind::cannot_write)) + ' '), said);
    QVERIFY2(said.contains("File too large"), said);
    QCOMPARE(file_bytes(path), earlier);
#endif
}

void TestMedia::save_media_onto_a_full_file_system() {
    // 2 MiB are 2'097'152 bytes, fewer than the 2'110'000 of the large recording even without the
    // earlier file, so the room runs out close to the end of the transfer.
    const TestMount disk(FileSystem::tmpfs_2m);
    TERVALO_REQUIRE_MOUNT(disk);
    const QDir folder(disk.folder());

    TestServer server;
    const QByteArray body = recording_bytes(2'110'000);
    server.serve("/rec/big.m4a", media(body));
    server.serve("/rec/small.m4a", media(recording_bytes(1'000'000)));
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = all_byte_values(1000);
    QVERIFY(write_file(path, earlier));

    // Every try has to fail in the same way. One that left its temporary file behind would show in
    // the entries and take room from the next.
    constexpr int tries = 10;
    int failed_cleanly = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const auto kind =
            failure_kind([&] { save_at(server.url("/rec/big.m4a"), path, transfer); });
        if (kind == FailureKind::cannot_write && file_bytes(path) == earlier &&
            folder_entries(folder.path()) == QStringList{u"a.m4a"_s})
            ++failed_cleanly;
    }
    qInfo("%d of %d saves onto a full tmpfs failed cleanly", failed_cleanly, tries);
    QCOMPARE(failed_cleanly, tries);
    // What fits is still saved.
    save_at(server.url("/rec/small.m4a"), path, transfer);
    QCOMPARE(file_bytes(path), recording_bytes(1'000'000));
}

void TestMedia::save_media_onto_a_locked_file() {
#ifndef Q_OS_WIN
    QSKIP("on Windows only: elsewhere a file open in another program can still be replaced");
#else
    TestServer server;
    server.serve("/rec/a.m4a", media(recording_bytes(100'000)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    const QByteArray earlier = "the earlier recording";
    QVERIFY(write_file(path, earlier));
    // Held without sharing, as a player may hold the file it plays.
    const HANDLE held =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    auto release = qScopeGuard([held] { CloseHandle(held); });

    const auto kind = failure_kind([&] { save_at(server.url("/rec/a.m4a"), path, transfer); });
    // Closed by hand before the checks, because file_bytes could not open the file while it is
    // held. The guard is there for an earlier way out, and is dismissed so that the handle is not
    // closed twice.
    release.dismiss();
    CloseHandle(held);
    QCOMPARE(kind, FailureKind::cannot_write);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QCOMPARE(file_bytes(path), earlier);
#endif
}

void TestMedia::worker_keeps_its_connections_without_cookies_data() {
    QTest::addColumn<Tls>("tls");

    QTest::newRow("http") << Tls::none;
    QTest::newRow("https") << Tls::trusted;
}

void TestMedia::worker_keeps_its_connections_without_cookies() {
    QFETCH(Tls, tls);
    if (tls != Tls::none)
        SKIP_WITHOUT_TLS_SERVER();

    TestServer server(tls);
    // Each page sets a cookie for every path of the server, and all the answers leave the
    // connection open, so the requests after the first have both a connection to use again and a
    // cookie they must not send.
    for (const QByteArray& k : {QByteArray("1"), QByteArray("2")}) {
        const QByteArray recording = "/rec/" + k + ".m4a";
        Response page{.content_type = "text/html; charset=utf-8",
                      .headers = {{"Set-Cookie", "visitor=" + k + "; Path=/"}},
                      .body = song_page_html(server.url(recording), {}, u"晴天"_s, u"小雨"_s),
                      .keep_alive = true};
        server.serve("/play?s=" + k, page);
        server.serve(
            recording,
            {.content_type = "audio/mp4", .body = recording_bytes(300'000), .keep_alive = true});
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // As a download task runs: a page, then its recording, on a worker of its own.
    std::optional<FailureKind> kind;
    // Runs on a worker because what is kept between requests belongs to the thread that makes
    // them. The variable `kind` is the worker's until wait() has returned, and only then is it
    // read here.
    Workers workers;
    workers.start([&](TaskContext& context) {
        kind = failure_kind([&] {
            for (const QString& k : {u"1"_s, u"2"_s}) {
                const SongPage page =
                    read_song_page(context, server.url("/play?s=" + k.toUtf8()), transfer);
                save_at(page.playurl, folder.filePath(k + u".m4a"_s), transfer, context);
            }
        });
    });
    QVERIFY(workers.wait(QDeadlineTimer(30'000)));
    QCOMPARE(kind, std::nullopt);
    // One for both pages and both recordings.
    QCOMPARE(server.connections(), 1);
    // The first page's request is left out, as no cookie had been set by then. The three that
    // follow would show one.
    for (const QByteArray& target :
         {QByteArray("/rec/1.m4a"), QByteArray("/play?s=2"), QByteArray("/rec/2.m4a")}) {
        // In lower case, as header names may be written either way; the line break in front
        // matches only a header's start. The check for an empty head comes first, because a target
        // that was never asked for holds no cookie either.
        const QByteArray head = server.request_head(target).toLower();
        QVERIFY2(!head.isEmpty() && !head.contains("\ncookie:"), head.constData());
    }
}

void TestMedia::recordings_take_the_proxy_qt_takes_data() {
    QTest::addColumn<bool>("proxy"); // Qt's proxy is the test server; else Qt uses none
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("authorization"); // the Proxy-Authorization sent; empty: none

    // The proxy with a user comes first, so that its credentials would show in the next row
    // were they kept on the thread's handle.
    QTest::newRow("Qt's HTTP proxy, with a user")
        << true << u"ann"_s << QByteArray("Basic " + QByteArray("ann:secret").toBase64());
    QTest::newRow("Qt's HTTP proxy") << true << QString() << QByteArray();
    QTest::newRow("none, whatever the environment names") << false << QString() << QByteArray();
}

void TestMedia::recordings_take_the_proxy_qt_takes() {
    QFETCH(bool, proxy);
    QFETCH(QString, user);
    QFETCH(QByteArray, authorization);

    TestServer server;
    const QByteArray body = recording_bytes(100'000);
    // A proxy is asked for the whole address; the server answers only through it, or only
    // directly. Each row's host is its own: the proxy for a host is asked once a process.
    const QByteArray host = user.isEmpty() ? "recordings.invalid" : "recordings-of-a-user.invalid";
    const QByteArray address = proxy ? "http://" + host + "/rec/a.m4a" : "/rec/a.m4a";
    server.serve(address, media(body));
    const QByteArray environment = qgetenv("http_proxy");
    const auto restore = qScopeGuard([&] {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
        qputenv("http_proxy", environment);
    });
    QNetworkProxy::setApplicationProxy(
        proxy ? QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, server.port(), user,
                              user.isEmpty() ? QString() : u"secret"_s)
              : QNetworkProxy(QNetworkProxy::NoProxy));
    // Names a port where nothing listens. A transfer that took its proxy from the environment
    // instead of from Qt would fail to connect.
    qputenv("http_proxy", refused_address().toUtf8());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const QString path = folder.filePath(u"a.m4a"_s);
    save_at(proxy ? QString::fromUtf8(address) : server.url(address), path, transfer);
    QVERIFY(file_bytes(path) == body);
    QCOMPARE(server.hits(address), 1);
    // Stays empty when the request has no such header, which is what the rows without a user
    // expect.
    QByteArray sent;
    for (const QByteArray& line : server.request_head(address).split('\n')) {
        if (line.toLower().startsWith("proxy-authorization:"))
            sent = line.sliced(line.indexOf(':') + 1).trimmed();
    }
    QCOMPARE(sent, authorization);
}

void TestMedia::speed_rule_at_the_default_speed_data() {
    QTest::addColumn<int>("pace_bytes"); // every 100 ms
    QTest::addColumn<bool>("saved");

    // The default asks for 1 KiB/s over a window; a drip of a few hundred bytes now and then,
    // enough for a rule of 1 KiB in the whole window, is far below it. A busy machine only
    // slows the server's pace, which the row that fails allows; the row that is saved runs at
    // twice the rule, so that its server may fall silent for 1.5 s of any window and still
    // meet it.
    QTest::newRow("under 1 KiB/s: 850 bytes a second") << 85 << false;
    QTest::newRow("over 1 KiB/s: 2 KB a second") << 200 << true;
}

void TestMedia::speed_rule_at_the_default_speed() {
    QFETCH(int, pace_bytes);
    QFETCH(bool, saved);

    // A window of 3 s: the transfer that is saved runs past it twice.
    const TransferSettings rule = low_speed_rule_over(3s);
    // At 2000 bytes a second this lasts 7 s. At 850 it would last over 16, but the rule ends it
    // long before.
    const QByteArray body = recording_bytes(14'000);
    TestServer server;
    server.serve("/rec/a.m4a", {.content_type = "audio/mp4",
                                .body = body,
                                .behaviour = Behaviour::paced,
                                .pace_bytes = pace_bytes,
                                .pace_interval = 100ms});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);

    const auto kind = failure_kind([&] { save_at(server.url("/rec/a.m4a"), path, rule); });
    if (saved) {
        QCOMPARE(kind, std::nullopt);
        QVERIFY(file_bytes(path) == body);
    } else {
        QCOMPARE(kind, FailureKind::too_slow);
        QCOMPARE(folder_entries(folder.path()), QStringList());
    }
}

void TestMedia::unreadable_answer_data() {
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("page"); // read as a share page; else saved as a recording

    // All the bodies are complete recordings, so that a failure can only come from the head in
    // front of them.
    const Response long_line{.headers = {{"X-Filler", QByteArray(1 << 20, 'a')}}, .body = m4a()};
    Response many_lines{.body = m4a()};
    // 20 lines of 50'000 characters. Each is far shorter than the single line of the row before;
    // it is their sum that is too much.
    for (int k = 0; k < 20; ++k)
        many_lines.headers.append({"X-Filler-" + QByteArray::number(k), QByteArray(50'000, 'a')});
    const Response status{.status = 2000, .body = m4a()};
    QTest::newRow("a header line of 1 MiB") << long_line << false;
    QTest::newRow("a header line of 1 MiB, page") << long_line << true;
    QTest::newRow("headers of 1 MB in all") << many_lines << false;
    QTest::newRow("a status of four digits") << status << false;
}

void TestMedia::unreadable_answer() {
    QFETCH(Response, response);
    QFETCH(bool, page);

    TestServer server;
    server.serve("/rec/a.m4a", response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // A page and a recording take different ways through the code and end with different kinds,
    // but the message has to start alike.
    const std::optional<Failure> failure = failure_of([&] {
        if (page)
            read_song_page(test_thread_task(), server.url("/rec/a.m4a"), transfer);
        else
            save_at(server.url("/rec/a.m4a"), folder.filePath(u"a.m4a"_s), transfer);
    });
    QVERIFY(failure);
    QCOMPARE(failure->kind, page ? FailureKind::page_unreadable : FailureKind::not_recording);
    // Told as what it is, not as memory running out.
    QVERIFY2(failure->message().startsWith(u"an answer that libcurl cannot read"_s),
             qPrintable(failure->message()));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    // One request only: an answer that cannot be read is not asked for again.
    QCOMPARE(server.hits("/rec/a.m4a"), 1);
}

void TestMedia::slow_connection_is_no_stall() {
    FullBacklog listener;
    if (!listener.why_not().isEmpty())
        QSKIP(qPrintable(listener.why_not()));
    // The connection is made only when the client's system tries again, 3 s or more after the
    // start: a stall limit that ran from the start would end the transfer first. Once connected,
    // the answer comes at once; 2 s leave room for a busy machine to send it.
    const TransferSettings settings{.stall_limit = 2s};
    const QByteArray body = recording_bytes(1000);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);

    // Starts as a failure, so that a worker that never ran is not taken for a save that went well.
    std::optional<FailureKind> kind = FailureKind::unexpected;
    Workers workers;
    // On a worker, since the test thread is blocked in answer_next_request while the connection is
    // made.
    workers.start([&](TaskContext& context) {
        kind =
            failure_kind([&] { save_at(listener.url(u"/rec/a.m4a"_s), path, settings, context); });
    });
    // Past its first try again, 1 s after the start: the next comes 2 s later, or later still.
    QThread::msleep(1500);
    const bool answered =
        listener.answer_next_request("HTTP/1.1 200 OK\r\nContent-Type: audio/mp4\r\n"
                                     "Content-Length: 1000\r\nConnection: close\r\n\r\n" +
                                         body,
                                     20s);
    // Waited for before `answered` is checked: if that check fails and the test returns, the
    // worker no longer uses its path, its settings or the listener.
    QVERIFY(workers.wait(QDeadlineTimer(60'000)));
    QVERIFY(answered);
    QCOMPARE(kind, std::nullopt);
    QVERIFY(file_bytes(path) == body);
}

void TestMedia::connection_never_made_data() {
    QTest::addColumn<bool>("page"); // read as a share page; else saved as a recording

    QTest::newRow("recording") << false;
    QTest::newRow("page") << true;
}

void TestMedia::connection_never_made() {
    QFETCH(bool, page);

    const FullBacklog listener;
    if (!listener.why_not().isEmpty())
        QSKIP(qPrintable(listener.why_not()));
    // Were the stall limit the one that held, the transfer would fail as a stall.
    const TransferSettings settings{.connect_limit = 300ms, .stall_limit = 2s};
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const std::optional<Failure> failure = failure_of([&] {
        if (page)
            read_song_page(test_thread_task(), listener.url(u"/play"_s), settings);
        else
            save_at(listener.url(u"/rec/a.m4a"_s), folder.filePath(u"a.m4a"_s), settings);
    });
    QVERIFY(failure);
    // The same cause is told by what was being fetched: a recording's server cannot be reached, a
    // page cannot be read.
    QCOMPARE(failure->kind, page ? FailureKind::page_unreadable : FailureKind::unreachable);
    QVERIFY2(failure->message().startsWith(u"no connection within 300 ms"_s),
             qPrintable(failure->message()));
}

namespace {

// Answers every proxy question with `proxy`, noting who asked and for what; a question for
// `held_host` waits until the test lets it go. Qt asks no factory for loopback addresses.
class NotingProxyFactory : public QNetworkProxyFactory {
public:
    // Called on whichever thread asks. The question is noted under the lock, but the wait comes
    // after the lock is given back, or questions() would block the test for as long as the answer
    // is held. One release lets one question go.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        {
            const std::lock_guard lock(mutex);
            threads.insert(QThread::currentThread());
            // An address that names no port gives -1, hence entries such as "pages.invalid:-1".
            asked.append(query.url().host() + u':' + QString::number(query.url().port()));
        }
        if (!held_host.isEmpty() && query.url().host() == held_host)
            release.acquire();
        return {proxy};
    }

    // Gives a copy, so the caller can look at it while further questions come in.
    QStringList questions() {
        const std::lock_guard lock(mutex);
        return asked;
    }

    std::mutex mutex;
    QSet<QThread*> threads;
    QStringList asked;
    QString held_host;
    QSemaphore release;
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
};

// Installs a NotingProxyFactory as Qt's for the test's duration.
NotingProxyFactory* install_noting_proxy_factory() {
    // Qt owns the factory from the next line on and deletes it when another, or none, is set. The
    // pointer is good only until the test takes the factory out again.
    auto* factory = new NotingProxyFactory;
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
    return factory;
}

} // namespace

void TestMedia::system_proxy_asked_once_by_one_thread() {
    // The test server as the proxy, which a proxy asks for the whole address.
    TestServer server;
    server.serve("http://pages.invalid/page", {.content_type = "text/html", .body = "a page"});
    NotingProxyFactory* const factory = install_noting_proxy_factory();
    // Set before any worker starts, as the lock does not guard this member.
    factory->proxy = QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, server.port());
    const auto restore =
        qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });

    // Workers that each fetch twice and end, as the window's do.
    Workers workers;
    std::mutex mutex;
    QSet<QThread*> worker_threads;
    std::atomic<int> fetched{0};
    // Three workers with two requests each make six chances to ask, for one and the same host.
    for (int k = 0; k < 3; ++k) {
        workers.start([&](TaskContext& context) {
            {
                const std::lock_guard lock(mutex);
                worker_threads.insert(QThread::currentThread());
            }
            for (int n = 0; n < 2; ++n) {
                // failure_kind is empty when nothing failed, so only successful requests are
                // counted.
                if (!failure_kind([&] {
                        http_get({.url = QUrl(u"http://pages.invalid/page"_s),
                                  .settings = transfer,
                                  .sink = [](QByteArrayView) {}},
                                 context);
                    }))
                    ++fetched;
            }
        });
    }
    QVERIFY(workers.wait(QDeadlineTimer(30'000)));

    QCOMPARE(fetched.load(), 6);
    // The answer has to be shared: one question serves all six requests, on whichever worker they
    // ran.
    QCOMPARE(factory->questions().count(u"pages.invalid:-1"_s), 1);
    // Asked by a thread that outlives them all: none of the workers, and not this one either,
    // which stands for the window's.
    const std::lock_guard lock(factory->mutex);
    // The comparisons below take the first entry of the set, so there must be exactly one.
    QCOMPARE(factory->threads.size(), 1);
    QVERIFY(!worker_threads.contains(*factory->threads.begin()));
    QVERIFY(!factory->threads.contains(QThread::currentThread()));
}

void TestMedia::stop_while_the_system_is_asked_for_a_proxy() {
    NotingProxyFactory* const factory = install_noting_proxy_factory();
    // The factory will not answer for this host until the test releases it, which stands for a
    // system that takes its time over a proxy script.
    factory->held_host = u"held.invalid"_s;
    Workers workers;
    // Declared after the workers and so run before they are destroyed, because it still asks them.
    // It lets the held question go and then waits for its answer; taking the factory out earlier
    // would delete it under the thread that is inside queryProxy.
    const auto restore = qScopeGuard([factory, &workers] {
        factory->release.release();
        // Once the question is answered, nothing uses the factory any more.
        QTRY_VERIFY_WITH_TIMEOUT(
            workers.proxies().answer_for(QUrl(u"http://held.invalid/"_s), StopToken()).type() ==
                QNetworkProxy::NoProxy,
            patient_ms);
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    });

    std::optional<FailureKind> kind;
    workers.start([&](TaskContext& context) {
        kind = failure_kind([&] {
            http_get({.url = QUrl(u"http://held.invalid/page"_s),
                      .settings = transfer,
                      .sink = [](QByteArrayView) {}},
                     context);
        });
    });
    // Waits for the question to be under way. A stop that came sooner would end the worker before
    // it had anything to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(factory->questions().contains(u"held.invalid:-1"_s), patient_ms);
    workers.stop();

    // The worker ends on its stop request, though the system has not answered yet.
    QVERIFY(workers.wait(QDeadlineTimer(10'000)));
    QCOMPARE(kind, std::optional(FailureKind::stopped));
}

void TestMedia::early_syncs_run_beside_the_fetch_data() {
    QTest::addColumn<bool>("failing_sync");
    QTest::addColumn<qsizetype>("size");

    // Past the step between two syncs along the way, twice.
    QTest::newRow("synced along the way, saved whole") << false << qsizetype(40 << 20);
    // The disk fills up about 3 MiB on: the first sync along the way fails, which the system
    // tells that sync alone.
    QTest::newRow("a sync along the way fails") << true << qsizetype(24 << 20);
}

void TestMedia::early_syncs_run_beside_the_fetch() {
    QFETCH(bool, failing_sync);
    QFETCH(qsizetype, size);

    // Declared first so that it is destroyed last, after the workers that write to it have ended.
    std::optional<TestMount> mount;
    QTemporaryDir temporary;
    QString folder = temporary.path();
    if (failing_sync) {
        mount.emplace(FileSystem::ext4_failing_sync);
        TERVALO_REQUIRE_MOUNT(*mount);
        // A folder of its own, because the root of a new ext4 file system already holds
        // lost+found, and the entries are compared below.
        folder = mount->folder() + u"/out"_s;
        QVERIFY(QDir().mkdir(folder));
    }
    TestServer server;
    const QByteArray body = recording_bytes(size);
    server.serve("/rec/a.m4a", media(body));

    // On a worker, as the window and tervalo-cli fetch, whose Workers then owns the syncs' thread
    // as well.
    std::optional<FailureKind> kind = FailureKind::unexpected;
    Workers workers;
    workers.start([&](TaskContext& context) {
        kind = failure_kind(
            [&] { save_at(server.url("/rec/a.m4a"), folder + u"/a.m4a"_s, transfer, context); });
    });
    // Seen to end by this thread's events alone, as the window sees its workers end: the
    // syncs' thread, started by the worker, tells its end here too.
    QTRY_COMPARE_WITH_TIMEOUT(workers.running(), std::size_t(0), patient_ms);

    if (failing_sync) {
        // The writes themselves were all taken. The failure reaches the save only if the result of
        // the earlier sync is kept and looked at, since a later sync might not tell it again.
        QCOMPARE(kind, std::optional(FailureKind::cannot_write));
        QCOMPARE(folder_entries(folder), QStringList());
    } else {
        QCOMPARE(kind, std::nullopt);
        QCOMPARE(folder_entries(folder), QStringList{u"a.m4a"_s});
        QVERIFY(file_bytes(folder + u"/a.m4a"_s) == body);
    }
}

void TestMedia::stop_ends_the_transfer_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("page_first"); // the worker read a page before, and keeps its connection

    QTest::newRow("before the answer") << Behaviour::stall << false;
    QTest::newRow("half-way through the body") << Behaviour::stall_midway << false;
    QTest::newRow("beside a kept connection, before the answer") << Behaviour::stall << true;
    QTest::newRow("beside a kept connection, half-way") << Behaviour::stall_midway << true;
}

// Stops a worker in the middle of a transfer that would otherwise wait for ten minutes, and checks
// that it ends soon, as stopped and not as a broken transfer, with nothing left in the folder. The
// rows with a page first do this while the worker also has a connection kept open from that page.
void TestMedia::stop_ends_the_transfer() {
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, page_first);

    TestServer server;
    server.serve("/play",
                 {.content_type = "text/html; charset=utf-8",
                  .body = song_page_html(server.url("/rec/a.m4a"), {}, u"晴天"_s, u"小雨"_s),
                  .keep_alive = true});
    server.serve(
        "/rec/a.m4a",
        {.content_type = "audio/mp4", .body = recording_bytes(2 << 20), .behaviour = behaviour});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);

    // Only the stop request can end these transfers.
    const TransferSettings patient{.stall_limit = 600s, .low_speed_bytes = 0};
    std::optional<FailureKind> kind;
    Workers workers;
    workers.start([&](TaskContext& context) {
        kind = failure_kind([&] {
            if (page_first)
                read_song_page(context, server.url("/play"), patient);
            save_at(server.url("/rec/a.m4a"), path, patient, context);
        });
    });
    // The stop has to find the transfer under way, so the test first waits until the server has
    // the request, and in the midway rows until body bytes have gone out.
    QTRY_COMPARE_WITH_TIMEOUT(server.hits("/rec/a.m4a"), 1, patient_ms);
    if (behaviour == Behaviour::stall_midway)
        QTRY_VERIFY_WITH_TIMEOUT(server.body_bytes_sent("/rec/a.m4a") > 0, patient_ms);
    workers.stop();
    QVERIFY(workers.wait(QDeadlineTimer(10'000)));
    QCOMPARE(kind, FailureKind::stopped);
    QCOMPARE(folder_entries(folder.path()), QStringList());
}

// Two things can show that a body is not whole: what the head says of its length, and the boxes
// inside. The rows without send_length leave only the boxes to judge by, and in those with a
// length that agrees only the boxes can tell of a cut made before the server sent it. The last
// group has bodies that came whole but are no recordings.
void TestMedia::save_media_whole_or_refused_data() {
    QTest::addColumn<Response>("response");
    QTest::addColumn<int>("refused"); // the FailureKind, or -1 when the body is saved

    const int saved = -1;
    const int cut_off = int(FailureKind::cut_off);
    const QByteArray whole = m4a();
    const QByteArray other = all_byte_values(20'000);
    // The body is complete, but a 206 says that it is a part, and no part was asked for.
    QTest::newRow("206 to a request for the whole")
        << Response{.status = 206, .body = whole} << cut_off;
    // The server adds its own Content-Length of 20'340, so the head carries two that contradict
    // each other. In the next row both say the same, and no doubt remains.
    QTest::newRow("two Content-Length values")
        << Response{.headers = {{"Content-Length", "100"}}, .body = whole} << cut_off;
    QTest::newRow("the same Content-Length twice")
        << Response{.headers = {{"Content-Length", QByteArray::number(whole.size())}},
                    .body = whole}
        << saved;
    QTest::newRow("M4A without a length, whole")
        << Response{.body = whole, .send_length = false} << saved;
    QTest::newRow("M4A without a length, cut inside the media data")
        << Response{.body = whole.chopped(5000), .send_length = false} << cut_off;
    // A box header has 8 bytes; the 5 here hold its size and one letter of its type.
    QTest::newRow("M4A without a length, cut inside a box header")
        << Response{.body = whole + box("free", {}).first(5), .send_length = false} << cut_off;
    // The length is counted from the shortened body, so the transfer is complete as far as HTTP
    // can tell, and only the last box, one byte short, gives it away.
    QTest::newRow("M4A cut off, with a Content-Length that agrees")
        << Response{.body = whole.first(whole.size() - 1)} << cut_off;
    QTest::newRow("M4A with bytes after its last box")
        << Response{.body = whole + "tail", .send_length = false} << cut_off;
    QTest::newRow("M4A and a stray newline, with a Content-Length that agrees")
        << Response{.body = whole + "\n"} << saved;
    QTest::newRow("M4A and 7 bytes of padding, with a Content-Length that agrees")
        << Response{.body = whole + QByteArray(7, '\0')} << saved;
    // Eight bytes are enough for a box header, and read as one they announce a box far larger than
    // what follows. Up to 7 cannot be a header and pass as padding, but only when the length
    // agrees.
    QTest::newRow("M4A and 8 bytes more, with a Content-Length that agrees")
        << Response{.body = whole + QByteArray(8, '\n')} << cut_off;
    // Every box is complete, yet a file without its movie box cannot be played: a file that keeps
    // it at the end, cut right before it, looks just like this.
    QTest::newRow("moov at the end, cut after the media data, with a Content-Length that agrees")
        << Response{.body = box("ftyp", "isom") + box("mdat", other)} << cut_off;
    QTest::newRow("M4A whose last box runs to the end (size 0)")
        << Response{.body = whole + QByteArray::fromHex("00000000") + "mdat" + other,
                    .send_length = false}
        << saved;
    QTest::newRow("M4A with a 64-bit box size")
        << Response{.body = whole + large_box("mdat", other), .send_length = false} << saved;
    QTest::newRow("M4A with a box smaller than its header")
        << Response{.body = whole + QByteArray::fromHex("00000004") + "free" + other,
                    .send_length = false}
        << cut_off;
    // An MP3 file has no boxes that could tell its end, so without a length nothing speaks against
    // it.
    QTest::newRow("an MP3 file, without a length: saved as it came")
        << Response{.body = recording_bytes(20'000), .send_length = false} << saved;

    // Captive portals, login walls and error pages that answer 200, and nothing at all.
    const int not_recording = int(FailureKind::not_recording);
    const QByteArray page = "<!DOCTYPE html><html><body>Sign in to the Wi-Fi</body></html>";
    // The start of the page comes in single bytes, so it must be recognised across pieces, and
    // none of it may be written before that.
    const auto byte_by_byte = [](const QByteArray& body) {
        return Response{.content_type = "audio/mp4",
                        .body = body,
                        .behaviour = Behaviour::paced,
                        .pace_bytes = 1,
                        .pace_interval = 1ms};
    };
    // The bytes are a real M4A. The type alone is enough to refuse the answer.
    QTest::newRow("not a recording: captive portal: 200 text/html")
        << Response{.content_type = "text/html; charset=utf-8", .body = m4a()} << not_recording;
    QTest::newRow("not a recording: TEXT/HTML")
        << Response{.content_type = "TEXT/HTML", .body = page} << not_recording;
    QTest::newRow("not a recording: empty body")
        << Response{.content_type = "audio/mp4"} << not_recording;
    QTest::newRow("not a recording: empty body, no length")
        << Response{.content_type = "audio/mp4", .send_length = false} << not_recording;
    QTest::newRow("not a recording: a page sent as audio/mp4") << media(page) << not_recording;
    QTest::newRow("not a recording: a page without a type")
        << Response{.body = page} << not_recording;
    QTest::newRow("not a recording: <html> in capitals after white space")
        << media("\r\n  \t<HTML lang=\"zh\">" + all_byte_values(5000)) << not_recording;
    QTest::newRow("not a recording: a page after a byte-order mark")
        << media("\xEF\xBB\xBF<!doctype html>" + all_byte_values(5000)) << not_recording;
    QTest::newRow("not a recording: a page, one byte at a time")
        << byte_by_byte("  <!DocType HTML>x") << not_recording;
    QTest::newRow("not a recording: exactly <html") << media("<html") << not_recording;
}

void TestMedia::save_media_whole_or_refused() {
    QFETCH(Response, response);
    QFETCH(int, refused);

    // With the shipped limits, which a local answer does not meet, so that a refusal comes from
    // the response itself.
    save_over_an_earlier_file(response, refused, transfer);
}

void TestMedia::save_media_under_the_speed_rule_data() {
    QTest::addColumn<Response>("response");
    QTest::addColumn<int>("window_s"); // of the rule: at least 1 KiB a second over this stretch
    QTest::addColumn<int>("refused");  // the FailureKind, or -1 when the body is saved

    const int too_slow = int(FailureKind::too_slow);
    // Pieces of `bytes` every `interval`. Over a window of one second the rule asks for 1024
    // bytes.
    const auto paced = [](qsizetype size, int bytes, std::chrono::milliseconds interval) {
        return Response{.body = recording_bytes(size),
                        .behaviour = Behaviour::paced,
                        .pace_bytes = bytes,
                        .pace_interval = interval};
    };
    // A busy machine only slows the server's pace, which the rows that fail allow. Whether every
    // stretch of a second holds enough, to the millisecond, is low_speed_rule's to show.
    QTest::newRow("one byte every 20 ms") << paced(2000, 1, 20ms) << 1 << too_slow;
    QTest::newRow("just under the rule, 900 bytes a second")
        << paced(4000, 90, 100ms) << 1 << too_slow;
    // On average this is 1250 bytes a second, above the rule. It fails because the rule looks at
    // each stretch by itself, and between two pieces there is a second that holds nothing.
    QTest::newRow("1500 bytes every 1.2 s, a second without a byte")
        << paced(6000, 1500, 1200ms) << 1 << too_slow;
    // About 1667 bytes a second on average, but some stretches hold a single piece, and its 1000
    // bytes are 24 too few.
    QTest::newRow("1000 bytes every 0.6 s, a second with one piece only")
        << paced(6000, 1000, 600ms) << 1 << too_slow;
    // Twice the rule's speed over a window of 3 s, which it runs past twice: its server may fall
    // silent for 1.5 s of any window and it still meets the rule.
    QTest::newRow("a slow but steady line, 2 KB/s") << paced(14'000, 100, 50ms) << 3 << -1;
}

void TestMedia::save_media_under_the_speed_rule() {
    QFETCH(Response, response);
    QFETCH(int, window_s);
    QFETCH(int, refused);

    save_over_an_earlier_file(response, refused,
                              low_speed_rule_over(std::chrono::seconds(window_s)));
}

void TestMedia::low_speed_rule_data() {
    QTest::addColumn<int>("bytes");       // of each piece
    QTest::addColumn<int>("interval_ms"); // from one piece to the next
    QTest::addColumn<int>("broken_at");   // the first moment it is broken; -1 for never

    // The rule of at least 1 KiB in every stretch of a second, looked at for 5 s; the first
    // piece comes 1 ms after the transfer starts.
    QTest::newRow("one byte every 20 ms") << 1 << 20 << 1000;
    // Ten pieces, from 1 to 901 ms, make 900 bytes by 1000 ms.
    QTest::newRow("900 bytes a second") << 90 << 100 << 1000;
    QTest::newRow("2 KB a second") << 100 << 50 << -1;
    // Every stretch of a second holds one piece of 1100 bytes, though some of 0.9 s hold none.
    QTest::newRow("1100 bytes every 0.9 s") << 1100 << 900 << -1;
    // The piece that came at 1 ms still counts at 1000, in the stretch that ends then. At 1001 it
    // has just left, and the next one comes at 1201.
    QTest::newRow("1500 bytes every 1.2 s, a second without a byte") << 1500 << 1200 << 1001;
    // At 1000 ms the pieces of 1 and 601 ms make 2000 bytes. At 1001 only the second is left, with
    // 1000 of the 1024 that are needed.
    QTest::newRow("1000 bytes every 0.6 s, a second with one piece only") << 1000 << 600 << 1001;
}

void TestMedia::low_speed_rule() {
    QFETCH(int, bytes);
    QFETCH(int, interval_ms);
    QFETCH(int, broken_at);

    // The clock is the loop's counter, not the machine's, so the moments come out the same on
    // every run however busy it is.
    LowSpeedRule rule(1024, 1000ms);
    qint64 broken = -1;
    // Looked at every millisecond, as a transfer may look at any moment.
    for (qint64 now = 0; now <= 5000 && broken < 0; ++now) {
        // A piece is reported before the rule is asked at the same millisecond, so it counts from
        // the moment it comes.
        if (now >= 1 && (now - 1) % interval_ms == 0)
            rule.arrived(bytes, now);
        if (rule.broken(now))
            broken = now;
    }
    QCOMPARE(broken, qint64(broken_at));
}

// Bytes that do not start as an ftyp box count as whole, since nothing in them can tell a cut;
// that is why even an empty body passes here. Once they do start so, whole needs a movie box and
// boxes that end where the bytes do. A matching length excuses only a tail too short to be a
// header.
void TestMedia::media_boxes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("length_matched"); // the body was as long as its Content-Length
    QTest::addColumn<bool>("whole");

    const QByteArray whole = m4a();
    const QByteArray ftyp = box("ftyp", "M4A ");
    QTest::newRow("empty") << QByteArray() << false << true;
    QTest::newRow("shorter than a box header") << QByteArray("abc") << false << true;
    QTest::newRow("4 bytes: a size, nothing to tell")
        << QByteArray::fromHex("00000018") << false << true;
    // The size and one letter of "ftyp" are enough to take the file for an M4A, and then it is far
    // from whole, even though the length agreed.
    QTest::newRow("5 bytes that start an ftyp box") << ftyp.first(5) << true << false;
    QTest::newRow("7 bytes that start an ftyp box") << ftyp.first(7) << true << false;
    QTest::newRow("7 bytes of something else") << QByteArray("\0\0\0\x18mo", 7) << false << true;
    // Ends in the middle of a header, but does not start with ftyp and is therefore not judged.
    QTest::newRow("not starting with ftyp") << box("moov", "x") + "cut" << false << true;
    QTest::newRow("whole") << whole << false << true;
    QTest::newRow("ftyp alone: no moov") << ftyp << true << false;
    QTest::newRow("moov at the end, cut after the media data")
        << ftyp + box("mdat", all_byte_values(100)) << true << false;
    QTest::newRow("moov at the end") << ftyp + box("mdat", "x") + box("moov", "y") << false << true;
    QTest::newRow("cut in the ftyp box") << whole.first(12) << false << false;
    QTest::newRow("cut in a later header") << whole + QByteArray(3, '\0') << false << false;
    QTest::newRow("cut one byte short") << whole.chopped(1) << true << false;
    // 1 and 7 are the ends of the range that passes as padding; the row of 8 after them is the
    // first that is read as a header.
    for (const int trailing : {1, 7}) {
        const QByteArray padded = whole + QByteArray(trailing, '\n');
        QTest::addRow("%d trailing bytes, length matched", trailing) << padded << true << true;
        QTest::addRow("%d trailing bytes, no length", trailing) << padded << false << false;
    }
    QTest::newRow("8 trailing bytes, length matched")
        << whole + QByteArray(8, '\n') << true << false;
    QTest::newRow("64-bit size") << whole + large_box("mdat", "data") << false << true;
    // 12 bytes hold the first 8 of the header and half of the 64-bit size.
    QTest::newRow("64-bit size, cut in the size")
        << whole + large_box("mdat", "data").first(12) << true << false;
    // The size says 15, less than the 16 bytes of its own header, so no next box can be found from
    // it.
    QTest::newRow("64-bit size smaller than its header")
        << whole + QByteArray::fromHex("00000001") + "mdat" +
               QByteArray::fromHex("000000000000000f")
        << false << false;
    // A box of size 0 has no end to check, so what follows belongs to it whatever it is. Only the
    // movie box before it can be asked for, which the next row leaves out.
    QTest::newRow("size 0 runs to the end")
        << whole + QByteArray::fromHex("00000000") + "mdat" + "anything" << false << true;
    QTest::newRow("size 0 runs to the end, no moov before")
        << ftyp + QByteArray::fromHex("00000000") + "mdat" + "anything" << false << false;
    QTest::newRow("a box of size 7")
        << whole + QByteArray::fromHex("00000007") + "free" << true << false;
}

void TestMedia::media_boxes() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, length_matched);
    QFETCH(bool, whole);

    MediaBoxes at_once;
    at_once.feed(bytes);
    QCOMPARE(at_once.whole(length_matched), whole);
    // However the body comes in pieces, the answer is the same.
    MediaBoxes byte_by_byte;
    for (const char byte : bytes)
        byte_by_byte.feed(QByteArrayView(&byte, 1));
    QCOMPARE(byte_by_byte.whole(length_matched), whole);
}

// A validator is sent back to the server in a later request. Its kind tells what it may be used
// for, and a value that fits none of the forms exactly is not used at all.
void TestMedia::validator_kinds_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<ValidatorKind>("kind");

    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    QTest::newRow("entity-tag") << QByteArray("\"xyzzy\"") << ValidatorKind::strong_tag;
    QTest::newRow("empty entity-tag") << QByteArray("\"\"") << ValidatorKind::strong_tag;
    QTest::newRow("entity-tag of every character it may hold")
        << QByteArray("\"!#$%&'()*+,-./0-9:;<=>?@A-Z[\\]^_`a-z{|}~\x80\xff\"")
        << ValidatorKind::strong_tag;
    QTest::newRow("weak entity-tag") << QByteArray("W/\"xyzzy\"") << ValidatorKind::weak_tag;
    QTest::newRow("HTTP-date") << date << ValidatorKind::date;
    // The limit counts the quotes: the two of them and longest_validator - 2 letters reach it
    // exactly. The row "over the longest" has one letter more.
    QTest::newRow("longest") << '"' + QByteArray(longest_validator - 2, 'a') + '"'
                             << ValidatorKind::strong_tag;

    QTest::newRow("empty") << QByteArray() << ValidatorKind::none;
    QTest::newRow("over the longest")
        << '"' + QByteArray(longest_validator - 1, 'a') + '"' << ValidatorKind::none;
    QTest::newRow("unquoted") << QByteArray("xyzzy") << ValidatorKind::none;
    QTest::newRow("one quote") << QByteArray("\"") << ValidatorKind::none;
    QTest::newRow("quote inside") << QByteArray("\"xy\"zy\"") << ValidatorKind::none;
    QTest::newRow("space inside") << QByteArray("\"xy zy\"") << ValidatorKind::none;
    QTest::newRow("lower-case weak") << QByteArray("w/\"xyzzy\"") << ValidatorKind::none;
    QTest::newRow("weak, unquoted") << QByteArray("W/xyzzy") << ValidatorKind::none;
    QTest::newRow("space before") << QByteArray(" \"xyzzy\"") << ValidatorKind::none;
    // Sent back as it came, a value with a line break would end its header and start another one.
    // The values with a break therefore have to count as none, with the break inside the quotes as
    // well as after them.
    QTest::newRow("CR LF and a header")
        << QByteArray("\"v1\"\r\nX-Injected: yes") << ValidatorKind::none;
    QTest::newRow("CR LF inside the quotes")
        << QByteArray("\"v1\r\nX-Injected: yes\"") << ValidatorKind::none;
    QTest::newRow("LF inside the quotes") << QByteArray("\"v1\nv2\"") << ValidatorKind::none;
    // The length is given because the literal holds a NUL, where a plain conversion would stop.
    QTest::newRow("NUL inside the quotes") << QByteArray("\"v1\0v2\"", 7) << ValidatorKind::none;
    QTest::newRow("tab inside the quotes") << QByteArray("\"v1\tv2\"") << ValidatorKind::none;
    QTest::newRow("DEL inside the quotes") << QByteArray("\"v1\x7fv2\"") << ValidatorKind::none;
    QTest::newRow("date, CR LF and a header")
        << date + "\r\nX-Injected: yes" << ValidatorKind::none;
    QTest::newRow("date, LF at its end") << date + '\n' << ValidatorKind::none;
    // Position 16 is the space between the year and the hour, so everything but that one character
    // is a proper date.
    QTest::newRow("date, a control character for its space")
        << QByteArray(date).replace(16, 1, "\x01") << ValidatorKind::none;
    QTest::newRow("date of another zone")
        << QByteArray("Sun, 06 Nov 1994 08:49:37 UTC") << ValidatorKind::none;
    QTest::newRow("date, lower-case day")
        << QByteArray("sun, 06 Nov 1994 08:49:37 GMT") << ValidatorKind::none;
    QTest::newRow("date, one-digit day")
        << QByteArray("Sun, 6 Nov 1994 08:49:37 GMT") << ValidatorKind::none;
    QTest::newRow("date in RFC 850's obsolete form")
        << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << ValidatorKind::none;
    QTest::newRow("date in asctime's obsolete form")
        << QByteArray("Sun Nov  6 08:49:37 1994") << ValidatorKind::none;
}

void TestMedia::validator_kinds() {
    QFETCH(QByteArray, value);
    QFETCH(ValidatorKind, kind);

    QCOMPARE(validator_kind(value), kind);
    // A weak tag says only that two versions are equivalent, not that their bytes are the same, so
    // it cannot vouch for joining the rest of a file to a part already saved. A strong tag and a
    // date are accepted for that.
    QCOMPARE(is_range_validator(value),
             kind == ValidatorKind::strong_tag || kind == ValidatorKind::date);
}

// The counterpart of error_answers_are_not_recordings: each body starts in a way that must be
// taken for media, whatever the file is called. What follows the start is mostly arbitrary bytes,
// so nothing but the start can be what lets it through, and all of it must arrive unchanged.
void TestMedia::media_flavours_are_saved_byte_for_byte_data() {
    QTest::addColumn<QByteArray>("body");

    // The layouts that players and phones write, each with its own file type and box order.
    const QByteArray media = all_byte_values(30'000);
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\1')) + box("trak", "t"));
    QTest::newRow("M4A, moov before the media data")
        << box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42isom", 20)) + moov + box("mdat", media);
    QTest::newRow("MP4, moov at the end")
        << box("ftyp", QByteArray("isom\0\0\2\0isomiso2avc1mp41", 24)) + box("free", {}) +
               box("mdat", media) + moov;
    // The 30'000 bytes of media are split between two mdat boxes, 10'000 and 20'000, each after
    // its own moof. Several boxes of one type have to be taken.
    QTest::newRow("fragmented MP4")
        << box("ftyp", QByteArray("iso5\0\0\2\0iso5iso6mp41", 20)) + moov +
               box("moof", box("mfhd", "1")) + box("mdat", media.first(10'000)) +
               box("moof", box("mfhd", "2")) + box("mdat", media.sliced(10'000)) +
               box("mfra", box("tfra", "r"));
    QTest::newRow("3GP") << box("ftyp", QByteArray("3gp4\0\0\0\0isom3gp4", 16)) + moov +
                                box("mdat", media);
    QTest::newRow("QuickTime, wide and a 64-bit media data box")
        << box("ftyp", "qt  \0\0\0\0qt  ") + box("wide", {}) + large_box("mdat", media) + moov;
    QTest::newRow("media data to the end of the file (size 0)")
        << box("ftyp", "M4A ") + moov + QByteArray::fromHex("00000000") + "mdat" + media;
    QTest::newRow("a uuid box and skip boxes") << box("ftyp", "M4A ") +
                                                      box("uuid", QByteArray(16, '\7') + "x") +
                                                      moov + box("skip", "s") + box("mdat", media);
    // Such a file does not start with ftyp; each of these types has to be accepted as the first
    // box.
    for (const QByteArray& type : {QByteArray("moov"), QByteArray("mdat"), QByteArray("free"),
                                   QByteArray("skip"), QByteArray("wide"), QByteArray("pdin"),
                                   QByteArray("styp"), QByteArray("sidx"), QByteArray("moof")}) {
        QTest::addRow("ISO file that starts with a %s box", type.constData())
            << box(type, "x") + box("mdat", media) + moov;
    }
    QTest::newRow("ISO file whose first box has a 64-bit size")
        << large_box("free", "x") + box("mdat", media) + moov;
    QTest::newRow("ADTS AAC, MPEG-4, no CRC") << QByteArray::fromHex("fff15080") + media;
    QTest::newRow("ADTS AAC, MPEG-2, with a CRC") << QByteArray::fromHex("fff85080") + media;
    QTest::newRow("MP3 with an ID3v2.3 tag") << QByteArray("ID3\3\0\0\0\0\x02\x01", 10) + media;
    QTest::newRow("MP3 with an ID3v2.4 tag") << QByteArray("ID3\4\0\0\0\0\0\0", 10) + media;
    QTest::newRow("MP3, MPEG-1 layer III frame") << QByteArray::fromHex("fffb9064") + media;
    QTest::newRow("MP3, MPEG-2 layer III frame with a CRC")
        << QByteArray::fromHex("fff2a0c4") + media;
    QTest::newRow("MP2, MPEG-1 layer II frame") << QByteArray::fromHex("fffd8004") + media;
    QTest::newRow("FLV") << QByteArray("FLV\1\5\0\0\0\x09", 9) + media;
    QTest::newRow("Matroska or WebM") << QByteArray::fromHex("1a45dfa3a34286810142f7") + media;
    QTest::newRow("Ogg") << QByteArray("OggS\0\2", 6) + media;
    QTest::newRow("RIFF WAVE") << QByteArray("RIFF\x24\x75\0\0WAVEfmt ", 16) + media;
    QTest::newRow("AMR") << QByteArray("#!AMR\n") + media;
    QTest::newRow("AMR-WB") << QByteArray("#!AMR-WB\n") + media;
}

void TestMedia::media_flavours_are_saved_byte_for_byte() {
    QFETCH(QByteArray, body);

    TestServer server;
    server.serve("/rec/a.m4a", media(body));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);

    QVERIFY_THROWS_NO_EXCEPTION(save_at(server.url("/rec/a.m4a"), path, transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QVERIFY(file_bytes(path) == body);
    // Feeds the start check by itself with single bytes: what it held back until it could decide
    // must come out before the rest, with nothing missing or doubled.
    QCOMPARE(fed_byte_by_byte(body), body);
}

// All these answers come with status 200 and a length that agrees, and most claim to be audio, so
// the bytes have to give them away. Texts and pages come first, then starts that resemble a
// container but break one of its rules, then bodies too short to be told.
void TestMedia::error_answers_are_not_recordings_data() {
    QTest::addColumn<Response>("response");

    const auto answer = [](const char* type, const QByteArray& body) {
        return Response{.content_type = type, .body = body};
    };
    // The return type is written out because the encoder gives back an object that refers to it.
    // The conversion to bytes has to happen before the encoder goes at the end of this line.
    const auto utf16 = [](const QString& text, QStringConverter::Encoding encoding) -> QByteArray {
        return QStringEncoder(encoding, QStringConverter::Flag::WriteBom)(text);
    };
    const QString page = u"<html><body>Sign in to the Wi-Fi</body></html>"_s;
    // Errors of storage services and CDNs, each answering 200.
    QTest::newRow("JSON error") << answer("application/json",
                                          R"({"code":-403,"msg":"vkey expired","data":null})");
    QTest::newRow("JSON error sent as audio/mp4")
        << answer("audio/mp4", "\n  [{\"error\": \"not found\"}]");
    QTest::newRow("text/plain Access Denied") << answer("text/plain", "Access Denied");
    QTest::newRow("XML error") << answer("application/xml",
                                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>"
                                         "<Code>AccessDenied</Code><Message>Request has expired"
                                         "</Message></Error>");
    QTest::newRow("XML error without a declaration")
        << answer("audio/mp4", "<Error><Code>NoSuchKey</Code></Error>");
    QTest::newRow("HTML that starts with <head>")
        << answer("audio/mp4", "<head><title>403</title></head><body>Forbidden</body>");
    QTest::newRow("HTML that starts with <body>")
        << answer("application/octet-stream", "<body onload=\"login()\">Sign in</body>");
    QTest::newRow("HTML that starts with <script>")
        << answer("audio/mp4", "<script>location.href='/login'</script>");
    QTest::newRow("HTML that starts with a comment")
        << answer("audio/mp4", "<!-- portal --><html><body>Sign in</body></html>");
    QTest::newRow("UTF-16 HTML, little-endian")
        << answer("audio/mp4", utf16(page, QStringConverter::Utf16LE));
    QTest::newRow("UTF-16 HTML, big-endian")
        << answer("audio/mp4", utf16(page, QStringConverter::Utf16BE));
    QTest::newRow("XHTML") << answer("application/xhtml+xml",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html "
                                     "PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">\n<html "
                                     "xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>");
    // White space in front is no sign of a text by itself, and what comes after it is no known
    // start either; unknown bytes are refused, not let through.
    QTest::newRow("white space, then bytes")
        << answer("audio/mp4", QByteArray(" \r\n\tx") + all_byte_values(5000));
    QTest::newRow("<html> further in") << answer("audio/mp4", "abc<html>" + all_byte_values(5000));
    QTest::newRow("a JSON error, one byte at a time") << Response{.content_type = "audio/mp4",
                                                                  .body = R"({"error":"expired"})",
                                                                  .behaviour = Behaviour::paced,
                                                                  .pace_bytes = 1,
                                                                  .pace_interval = 1ms};
    // Starts that only look like a container's.
    QTest::newRow("a first box smaller than its header")
        << answer("audio/mp4", QByteArray::fromHex("00000004") + "ftyp" + all_byte_values(100));
    // The 64-bit size says 8, though the header that holds it takes 16 bytes.
    QTest::newRow("a first box of a size the 64 bits make too small")
        << answer("audio/mp4", QByteArray::fromHex("00000001") + "mdat" +
                                   QByteArray::fromHex("0000000000000008") + all_byte_values(100));
    QTest::newRow("a first box of an unknown type")
        << answer("audio/mp4", box("html", all_byte_values(100)));
    QTest::newRow("0xFF bytes: no layer, no bitrate")
        << answer("audio/mp4", QByteArray(100, '\xff'));
    QTest::newRow("an MPEG frame of the free bitrate")
        << answer("audio/mp4", QByteArray::fromHex("fffb0064") + all_byte_values(100));
    QTest::newRow("an ID3 tag of an unknown version")
        << answer("audio/mp4", QByteArray("ID3\x09\0\0\0\0\0\0", 10) + all_byte_values(100));
    QTest::newRow("RIFF that is not WAVE")
        << answer("audio/mp4", QByteArray("RIFF\x24\0\0\0TEXT", 12) + all_byte_values(100));
    // Bodies that end before they could be told.
    QTest::newRow("one byte") << answer("audio/mp4", "x");
    QTest::newRow("a start of <html only") << answer("audio/mp4", "<htm");
    QTest::newRow("the start of an ID3 tag only") << answer("audio/mp4", "ID3\4");
    // The same letters with a line end after them start a real AMR file and are accepted.
    QTest::newRow("#!AMR without its line end") << answer("audio/mp4", "#!AMR");
}

void TestMedia::error_answers_are_not_recordings() {
    QFETCH(Response, response);

    TestServer server;
    server.serve("/rec/a.m4a", response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"a.m4a"_s);
    // Itself a proper recording, so that a refused answer that replaced it would be seen by its
    // bytes alone.
    const QByteArray earlier = recording_bytes(1000);
    QVERIFY(write_file(path, earlier));

    QCOMPARE(failure_kind([&] { save_at(server.url("/rec/a.m4a"), path, transfer); }),
             FailureKind::not_recording);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"a.m4a"_s});
    QVERIFY(file_bytes(path) == earlier);
    // Empty only when the check refused the body as no recording and had written nothing of it by
    // then.
    QCOMPARE(fed_byte_by_byte(response.body), std::nullopt);
}

void TestMedia::download_data() {
    QTest::addColumn<QString>("song");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("expected"); // the file's name inside the folder
    QTest::addColumn<QByteArray>("body");

    // The two bodies differ in their first word, so the file's content shows which address was
    // fetched. The test makes the same bytes again for its server.
    const QByteArray audio_body = after_id3_tag("audio " + all_byte_values(5000));
    const QByteArray video_body = after_id3_tag("video " + all_byte_values(5000));
    QTest::newRow("audio only") << u"晴天"_s << true << false << u"晴天-小雨🎤.m4a"_s << audio_body;
    QTest::newRow("video only") << u"晴天"_s << false << true << u"晴天-小雨🎤.mp4"_s << video_body;
    // With both addresses on the page the audio is taken, which the extension and the bytes both
    // have to show.
    QTest::newRow("both: the audio")
        << u"晴天"_s << true << true << u"晴天-小雨🎤.m4a"_s << audio_body;
    QTest::newRow("'/' in the song's name")
        << u"../AC/DC"_s << true << false << u".._AC_DC-小雨🎤.m4a"_s << audio_body;
    // Half a pair cannot be written as UTF-8, neither in the page nor in a file's name. It ends up
    // as one underscore.
    QTest::newRow("a lone surrogate in the song's name")
        << u"晴天"_s + QChar(0xD83C) << true << false << u"晴天_-小雨🎤.m4a"_s << audio_body;
}

void TestMedia::download() {
    QFETCH(QString, song);
    QFETCH(bool, audio);
    QFETCH(bool, video);
    QFETCH(QString, expected);
    QFETCH(QByteArray, body);

    TestServer server;
    server.serve("/rec/a.m4a", media(after_id3_tag("audio " + all_byte_values(5000))));
    server.serve("/rec/a.mp4", media(after_id3_tag("video " + all_byte_values(5000))));
    // An address that the row does not offer stays empty in the page. The server has both
    // recordings in every row, so the page alone decides.
    server.serve("/play?s=x", {.content_type = "text/html; charset=utf-8",
                               .body = song_page_html(audio ? server.url("/rec/a.m4a") : QString(),
                                                      video ? server.url("/rec/a.mp4") : QString(),
                                                      song, u"小雨🎤"_s)});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingWindow window;

    // Qualified because this member function is called download too.
    QVERIFY_THROWS_NO_EXCEPTION(tervalo::download(window.services(), window.report(),
                                                  test_thread_task(), folder.path(),
                                                  server.url("/play?s=x"), transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList{expected});
    QVERIFY(file_bytes(folder.filePath(expected)) == body);
    // The name told is the file's.
    QCOMPARE(window.activity.last().whole(), u"已保存："_s + expected);
    // Compared as a list, so the order counts and a status told twice would fail. The single box
    // comes only for a finished download.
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
    // The server would answer 200 here; it is the page that names no address.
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

    QVERIFY_THROWS_EXCEPTION(Failure, tervalo::download(window.services(), window.report(),
                                                        test_thread_task(), folder.path(),
                                                        server.url("/play?s=x"), transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    // The page was read, so the download was announced, but it must not be told as finished, and
    // no box may appear.
    QCOMPARE(window.statuses, QStringList{status_text::downloading});
    QVERIFY(window.boxes.isEmpty());
}

void TestMedia::download_page_unreadable_data() {
    QTest::addColumn<QString>("page_address"); // "SERVER/" stands for the server's base

    // The first two rows answer with pages that load well but have no song in them; the other two
    // fail before any page comes.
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
    // url("/") ends in the slash that the placeholder has too, so the path after it stays in
    // place.
    page_address.replace(u"SERVER/"_s, server.url("/"));
    page_address.replace(u"REFUSED"_s, refused_address());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RecordingWindow window;

    QVERIFY_THROWS_EXCEPTION(Failure, tervalo::download(window.services(), window.report(),
                                                        test_thread_task(), folder.path(),
                                                        page_address, transfer));
    QCOMPARE(folder_entries(folder.path()), QStringList());
    // Nothing is told before the page has been read, unlike a failure of the recording, which
    // comes after "downloading" was shown.
    QVERIFY(window.statuses.isEmpty());
    QVERIFY(window.boxes.isEmpty());
    // The recording exists on the server, but without a readable page nothing may ask for it.
    QCOMPARE(server.hits("/rec/a.m4a"), 0);
}

// Only a QCoreApplication is made, as no test here needs a window. The generated file below has to
// be included after the class, because a class with Q_OBJECT that is defined in a .cpp is
// completed there.
TERVALO_TEST_GUILESS_MAIN(TestMedia)
#include "test_media.moc"
