// The console program's command line, read in-process: each list of arguments against the
// options it gives or the usage error it is.
#include "cli/options.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::cli;

namespace {

// Feeds argument lists to parse_command_line and checks which outcome comes back: options to run
// with, a usage error, or a text to show. Qt Test runs each test function once per row that its
// _data function made, and the row's columns are fetched by name. A row in runs_data carries an
// edit to the command's defaults instead of whole Options, so the full comparison also catches an
// option that changed unasked. Rows hold what follows the program's name, which the test functions
// put in front. The reading of batch files is tested on plain text, without a file.
const QString base = u"https://songs.example"_s;

// The options of `command` with nothing given, as the parser starts them.
Options defaults(Command command) {
    Options options;
    options.command = command;
    // The parser is handed the base by its caller, so the expected options need the same one, or
    // every row in runs_data that leaves it alone would fail.
    options.song_page_base = base;
    return options;
}

using Change = std::function<void(Options&)>;

} // namespace

// Lets a Change travel through a QTest data column. The macro must stand outside any namespace, so
// it comes after the unnamed one closes.
Q_DECLARE_METATYPE(Change)

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void usage_errors_data();
    void usage_errors();
    void shows_data();
    void shows();
    void batch_links_data();
    void batch_links();
};

void TestOptions::runs_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Command>("command");
    QTest::addColumn<Change>("change"); // from the defaults of the command

    QTest::newRow("get LINK") << QStringList{u"get"_s, u"L"_s} << Command::get
                              << Change([](Options& o) { o.links = {u"L"_s}; });
    QTest::newRow("every switch") << QStringList{u"get"_s,           u"-q"_s,     u"-w"_s,
                                                 u"--no-progress"_s, u"--json"_s, u"L"_s}
                                  << Command::get << Change([](Options& o) {
                                         o.links = {u"L"_s};
                                         o.quiet = o.no_overwrites = o.no_progress = o.json = true;
                                     });
    // Covers a value after a space and one after an equals sign. The lone "-" is the value of
    // --batch-file, not an option, and L1 and L2 remain as links in their order.
    QTest::newRow("short and long with values")
        << QStringList{u"get"_s,         u"-P"_s,           u"out"_s, u"-j"_s, u"4"_s,
                       u"--retries=3"_s, u"--batch-file"_s, u"-"_s,   u"L1"_s, u"L2"_s}
        << Command::get << Change([](Options& o) {
               o.folder = u"out"_s;
               o.jobs = 4;
               o.retries = 3;
               o.batch_file = u"-"_s;
               o.links = {u"L1"_s, u"L2"_s};
           });
    QTest::newRow("names and the archive") << QStringList{u"user"_s,
                                                          u"--output-dir=d"_s,
                                                          u"-o"_s,
                                                          u"{nick}/{song}.{ext}"_s,
                                                          u"--download-archive"_s,
                                                          u"a.txt"_s,
                                                          u"H"_s}
                                           << Command::user << Change([](Options& o) {
                                                  o.folder = u"d"_s;
                                                  o.output = u"{nick}/{song}.{ext}"_s;
                                                  o.download_archive = u"a.txt"_s;
                                                  o.links = {u"H"_s};
                                              });
    // A batch file replaces the link on the line: without -a, the same lack of a link is the usage
    // error "no links" in usage_errors_data.
    QTest::newRow("-a alone") << QStringList{u"get"_s, u"-a"_s, u"links.txt"_s} << Command::get
                              << Change([](Options& o) { o.batch_file = u"links.txt"_s; });
    // Values at the ends of what is accepted; usage_errors_data holds neighbours that are refused,
    // such as 17 jobs, 11 retries and a page limit of 0. Seconds become milliseconds: 1000000
    // gives 1'000'000'000 and 0.001 gives 1.
    QTest::newRow("the edges of the ranges")
        << QStringList{u"user"_s,    u"-j"_s,
                       u"16"_s,      u"--retries"_s,
                       u"10"_s,      u"--stall-limit"_s,
                       u"1000000"_s, u"--low-speed-window"_s,
                       u"0.001"_s,   u"--low-speed-bytes"_s,
                       u"0"_s,       u"--page-limit"_s,
                       u"1"_s,       u"H"_s}
        << Command::user << Change([](Options& o) {
               o.jobs = 16;
               o.retries = 10;
               o.transfer.stall_limit = std::chrono::milliseconds(1'000'000'000);
               o.transfer.low_speed_window = std::chrono::milliseconds(1);
               o.transfer.low_speed_bytes = 0;
               o.transfer.page_limit = 1;
               o.links = {u"H"_s};
           });
    // Fractions of a second must survive the conversion: 2.5 s is 2500 ms, not 2000.
    QTest::newRow("decimal seconds")
        << QStringList{u"get"_s, u"--stall-limit"_s, u"2.5"_s, u"L"_s} << Command::get
        << Change([](Options& o) {
               o.transfer.stall_limit = std::chrono::milliseconds(2500);
               o.links = {u"L"_s};
           });
    // Giving an option twice is no error; the later value replaces the earlier one.
    QTest::newRow("the last of two counts")
        << QStringList{u"get"_s, u"-j"_s, u"2"_s, u"-j"_s, u"3"_s, u"L"_s} << Command::get
        << Change([](Options& o) {
               o.jobs = 3;
               o.links = {u"L"_s};
           });
    QTest::newRow("user with its base")
        << QStringList{u"user"_s, u"--song-page-base"_s, u"http://127.0.0.1:1"_s, u"H"_s}
        << Command::user << Change([](Options& o) {
               o.song_page_base = u"http://127.0.0.1:1"_s;
               o.links = {u"H"_s};
           });
    QTest::newRow("info --json") << QStringList{u"info"_s, u"--json"_s, u"L"_s} << Command::info
                                 << Change([](Options& o) {
                                        o.json = true;
                                        o.links = {u"L"_s};
                                    });
    // Everything after "--" is a link, even with a leading dash. Read as an option, this -j would
    // lack its value.
    QTest::newRow("a link after --") << QStringList{u"get"_s, u"--"_s, u"-j"_s} << Command::get
                                     << Change([](Options& o) { o.links = {u"-j"_s}; });
    for (const QString& name : {u"-c"_s, u"--continue"_s})
        QTest::addRow("user %s", qPrintable(name))
            << QStringList{u"user"_s, name, u"H"_s} << Command::user << Change([](Options& o) {
                   o.continue_partial = true;
                   o.links = {u"H"_s};
               });
    // As curl takes them: k, m and g in either case are 1024, 1024² and 1024³.
    const auto rate = [](const QString& value, qint64 bytes) {
        // The byte count is captured by copy because the edit is not called here but later, in
        // runs(), when this call's parameters are gone.
        QTest::addRow("--limit-rate %s", qPrintable(value))
            << QStringList{u"get"_s, u"--limit-rate"_s, value, u"L"_s} << Command::get
            << Change([bytes](Options& o) {
                   o.limit_rate = bytes;
                   o.links = {u"L"_s};
               });
    };
    rate(u"200"_s, 200);
    rate(u"200k"_s, 200 * 1024);
    rate(u"200K"_s, 200 * 1024);
    // 1.5 × 1024² is 1536 × 1024, or 1572864 bytes, so the fraction has to be applied before the
    // result becomes a whole number.
    rate(u"1.5m"_s, 1536 * 1024);
    rate(u"3M"_s, 3 * 1024 * 1024);
    // Shifted as qint64 because 2 << 30 is 2³¹, one more than a 32-bit int holds.
    rate(u"2g"_s, qint64(2) << 30);
    // 1024 × 2³⁰ is 2⁴⁰ bytes; 1025G is refused in usage_errors_data.
    rate(u"1024G"_s, qint64(1) << 40);
    // Half a byte rounds up to 1, while 0.4 is refused in usage_errors_data. A plain 0 is accepted
    // and stays 0.
    rate(u"0.5"_s, 1);
    rate(u"0"_s, 0);
}

void TestOptions::runs() {
    QFETCH(QStringList, arguments);
    QFETCH(Command, command);
    QFETCH(Change, change);

    // The first entry takes the place of the program's name, as in QCoreApplication::arguments().
    const Parsed parsed = parse_command_line(QStringList{u"tervalo-cli"_s} + arguments, base);

    // When a row is refused, the parser's own text is printed and tells why.
    QVERIFY2(parsed.action == Parsed::Action::run, qPrintable(parsed.text));
    Options expected = defaults(command);
    change(expected);
    // Compared ahead of the rest because QCOMPARE prints where two lists differ, while the QVERIFY
    // below can only say that something in the options does not match.
    QCOMPARE(parsed.options.links, expected.links);
    QVERIFY(parsed.options == expected);
}

void TestOptions::usage_errors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said"); // part of the error

    QTest::newRow("nothing") << QStringList{} << u"缺少命令"_s;
    QTest::newRow("unknown command") << QStringList{u"fetch"_s} << u"未知的命令：fetch"_s;
    // Case matters: the capital -V is an option and shows the version, as a row in shows_data
    // checks.
    QTest::newRow("-v") << QStringList{u"-v"_s} << u"未知的选项：-v"_s;
    QTest::newRow("unknown option") << QStringList{u"get"_s, u"--fast"_s, u"L"_s} << u"fast"_s;
    // The 2 is used up as the value of -j, so it must not count as a link.
    QTest::newRow("no links") << QStringList{u"get"_s, u"-j"_s, u"2"_s} << u"缺少链接"_s;
    QTest::newRow("two home links")
        << QStringList{u"user"_s, u"A"_s, u"B"_s} << u"只能给一个主页链接"_s;
    QTest::newRow("user has no -a") << QStringList{u"user"_s, u"-a"_s, u"f"_s, u"H"_s} << u"a"_s;
    // A count of jobs is refused for info, although info does take --json, as runs_data shows.
    QTest::newRow("info saves nothing")
        << QStringList{u"info"_s, u"-j"_s, u"2"_s, u"L"_s} << u"j"_s;
    // Tries one bad value with get and a link, so that nothing else on the line is wrong. The
    // error has to name the option in its long form.
    const auto bad = [](const QString& option, const QString& value) {
        QTest::addRow("%s %s", qPrintable(option), qPrintable(value))
            << QStringList{u"get"_s, option, value, u"L"_s} << option + u" 的值不对"_s;
    };
    // 0 and 17 lie just outside 1 to 16. The -1 is an argument of its own and still has to be read
    // as the value of --jobs, so the complaint is about the value, not about an unknown option.
    for (const QString& value : {u"0"_s, u"17"_s, u"-1"_s, u"two"_s, u"1.5"_s})
        bad(u"--jobs"_s, value);
    // The last number is beyond 64 bits, so it must be refused as a failed conversion and not wrap
    // round to some count within the range.
    for (const QString& value : {u"-1"_s, u"11"_s, u"99999999999999999999"_s})
        bad(u"--retries"_s, value);
    // 49.7 days and past them the milliseconds overflowed Qt's timers.
    for (const QString& value :
         {u"0"_s, u"0.0004"_s, u"4294968"_s, u"1000000.5"_s, u"inf"_s, u"nan"_s, u"-3"_s})
        bad(u"--stall-limit"_s, value);
    // 17179871.184 s is 17179871184 ms, which is 4 × 2³² + 2000: cut to 32 bits it would pass for
    // a reasonable 2 s.
    for (const QString& value : {u"17179871.184"_s, u"0"_s})
        bad(u"--low-speed-window"_s, value);
    // 1099511627777 is 2⁴⁰ + 1. The suffix in 1k belongs to --limit-rate; here only a plain number
    // will do.
    for (const QString& value : {u"-1"_s, u"1099511627777"_s, u"1k"_s})
        bad(u"--low-speed-bytes"_s, value);
    for (const QString& value : {u"0"_s, u"64M"_s})
        bad(u"--page-limit"_s, value);
    // The suffix is a single letter after a number, so k alone, 200x and 200kb fail. Exponents and
    // leading spaces fail too, though common number parsers take them.
    for (const QString& value : {u""_s, u"k"_s, u"-1"_s, u"200x"_s, u"200kb"_s, u"1.5.2"_s,
                                 u"1e3"_s, u"0.4"_s, u"1025G"_s, u" 200k"_s})
        bad(u"--limit-rate"_s, value);
    // Taken for the default, it would save under names that the script did not ask for.
    QTest::newRow("-o ''") << QStringList{u"get"_s, u"-o"_s, QString(), u"L"_s}
                           << u"--output 的值不对"_s;
    QTest::newRow("--output=") << QStringList{u"get"_s, u"--output="_s, u"L"_s}
                               << u"--output 的值不对"_s;
    QTest::newRow("info continues nothing") << QStringList{u"info"_s, u"-c"_s, u"L"_s} << u"c"_s;
}

void TestOptions::usage_errors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    const Parsed parsed = parse_command_line(QStringList{u"tervalo-cli"_s} + arguments, base);

    QVERIFY(parsed.action == Parsed::Action::usage_error);
    QVERIFY2(parsed.text.contains(said), qPrintable(parsed.text));
    // Each usage error, whatever its cause, must also point the user to the help.
    QVERIFY2(parsed.text.contains(u"--help"_s), qPrintable(parsed.text));
}

void TestOptions::shows_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("said");

    // Options that the help of get has to name, shared by three rows below, so a missing one fails
    // in each of them.
    const QStringList saving{u"--output"_s,        u"--batch-file"_s, u"--jobs"_s,
                             u"--no-overwrites"_s, u"--retries"_s,    u"--quiet"_s,
                             u"--no-progress"_s,   u"--json"_s};
    QTest::newRow("--help") << QStringList{u"--help"_s}
                            << QStringList{u"get"_s, u"user"_s, u"info"_s, u"--version"_s};
    QTest::newRow("help get") << QStringList{u"help"_s, u"get"_s} << saving;
    // A request for help wins over the missing link, which would make the same line a usage error
    // without -h.
    QTest::newRow("get -h, with other options")
        << QStringList{u"get"_s, u"-j"_s, u"2"_s, u"-h"_s} << saving;
    QTest::newRow("user --help") << QStringList{u"user"_s, u"--help"_s}
                                 << QStringList{u"--song-page-base"_s, u"--jobs"_s};
    QTest::newRow("get --help: resume and rate")
        << QStringList{u"get"_s, u"--help"_s}
        << QStringList{u"-c, --continue"_s, u".part"_s, u"--limit-rate <RATE>"_s};
    // The trailing space asks for something after the name without fixing which version it is, so
    // the row outlives a new release.
    QTest::newRow("-V") << QStringList{u"-V"_s} << QStringList{u"tervalo-cli "_s};
    // One text has to cover both commands: the options of get and also --song-page-base, which the
    // row for user looks for.
    QTest::newRow("--help-all") << QStringList{u"--help-all"_s}
                                << saving + QStringList{u"--song-page-base"_s, u"HOME_LINK"_s};
}

void TestOptions::shows() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, said);

    const Parsed parsed = parse_command_line(QStringList{u"tervalo-cli"_s} + arguments, base);

    QVERIFY(parsed.action == Parsed::Action::show);
    // The message is the part that was not found, not the whole help text, so a failure names what
    // is missing.
    for (const QString& part : said)
        QVERIFY2(parsed.text.contains(part), qPrintable(part));
}

void TestOptions::batch_links_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");

    QTest::newRow("empty") << QString() << QStringList{};
    // A # after leading spaces still starts a comment, and a line of a space and a tab counts as
    // blank.
    QTest::newRow("comments and blank lines")
        << u"# mine\n\nA\n  # not this\n \t\nB"_s << QStringList{u"A"_s, u"B"_s};
    // The carriage return must go with the line end, or it would become the last character of each
    // link.
    QTest::newRow("Windows line ends") << u"A\r\nB\r\n"_s << QStringList{u"A"_s, u"B"_s};
    // Only the ends are trimmed. The spaces inside must not split the message, so one line gives
    // one entry.
    QTest::newRow("a share message stays whole")
        << u"  我在全民K歌唱了 https://x.example/play?s=1 快来听  \n"_s
        << QStringList{u"我在全民K歌唱了 https://x.example/play?s=1 快来听"_s};
}

void TestOptions::batch_links() {
    QFETCH(QString, text);
    QFETCH(QStringList, links);

    // The namespace is needed: inside the class, a bare batch_links would find this test function
    // instead of the one under test.
    QCOMPARE(cli::batch_links(text), links);
}

// Starts the tests with a QCoreApplication, so no display is needed. The include after it brings
// in the moc code for a Q_OBJECT class that is defined in a source file.
QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
