// tervalo-cli as a terminal shows it: help and progress lines that fit the width, the manual
// page's shell completions, results that stay apart from progress lines, and batch files in the
// encodings that editors and shells write.
#include "cli/output_terminal.h"
#include "cli/screen_text.h"
#include "cli_run.h"
#include "files.h"
#include "net/progress.h"
#include "test_main.h"
#include "test_server.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::cli;
using namespace tervalo::test;

namespace {

// Whether `line` holds nothing but punctuation, as a line that wrapping left behind would.
bool only_punctuation(const QString& line) {
    const QString trimmed = line.trimmed();
    // The emptiness test comes first because all_of is true for an empty range. Without it each
    // blank line, including the empty piece after the last line end, would count as stray
    // punctuation.
    return !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(),
                                             [](QChar c) { return c.isPunct() || c.isSpace(); });
}

// The result is a copy of the environment the tests give the program, with one variable set on
// top. insert replaces a value already there, so a caller can override a default but can't change
// what other tests get.
QProcessEnvironment with(const QString& name, const QString& value) {
    QProcessEnvironment environment = cli_environment();
    environment.insert(name, value);
    return environment;
}

} // namespace

// Qt Test runs the private slots as tests and finds them by name. A slot ending in _data fills the
// table for the slot of the same name without that ending, which then runs once for each row.
// Rename the two together, or the test loses its rows and its QFETCH calls fail.
class TestCliTerminal : public QObject {
    Q_OBJECT

private slots:
    void help_fits_the_width_data();
    void help_fits_the_width();
    void wrap_breaks_where_a_reader_expects_data();
    void wrap_breaks_where_a_reader_expects();
    void progress_line_keeps_its_figures_data();
    void progress_line_keeps_its_figures();
    void speed_and_time_left_data();
    void speed_and_time_left();
    void continued_transfer_figures();
    void batch_file_encodings_data();
    void batch_file_encodings();
    void result_on_a_pipe_stays_apart_from_progress();
    void bash_completes_options_and_files();
    void zsh_and_fish_read_their_completions_data();
    void zsh_and_fish_read_their_completions();
    void fish_completes_options_and_commands();
};

void TestCliTerminal::help_fits_the_width_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("columns");
    // Two widths times four argument lists make eight rows, named like "get --help at 40". Each
    // row starts the program once.
    for (const int columns : {40, 80}) {
        for (const QStringList& arguments :
             {QStringList{u"--help"_s}, QStringList{u"get"_s, u"--help"_s},
              QStringList{u"user"_s, u"-h"_s}, QStringList{u"--help-all"_s}})
            QTest::addRow("%s at %d", qPrintable(arguments.join(u' ')), columns)
                << arguments << columns;
    }
}

void TestCliTerminal::help_fits_the_width() {
    QFETCH(QStringList, arguments);
    QFETCH(int, columns);

    // The output is captured here, not shown in a window with a size, so the width under test is
    // handed over in COLUMNS.
    const Run run = run_cli(arguments, {}, {}, with(u"COLUMNS"_s, QString::number(columns)));

    EXPECT_EXIT(run, 0);
    const QStringList lines = QString::fromUtf8(run.out).split(line_end);
    for (const QString& line : lines) {
        // The width is counted in terminal columns, not in characters: a Chinese character takes
        // two. Comparing line.size() instead would let a line of 40 Chinese characters, 80 columns
        // wide, pass at 40.
        QVERIFY2(columns_of(line) <= columns, qPrintable(line));
        QVERIFY2(!only_punctuation(line), qPrintable(line));
    }
    // Every option of the table is still there, whole.
    const QString text = QString::fromUtf8(run.out);
    QVERIFY(text.contains(u"--help"_s));
    // Each option is searched for together with its placeholder and one plain space between them,
    // so a line break inside "--batch-file <FILE>" fails the row, also at 40 columns.
    if (arguments.first() == u"get"_s)
        for (const QString& option : {u"--batch-file <FILE>"_s, u"--low-speed-window <SECONDS>"_s,
                                      u"--no-progress"_s, u"--page-limit <BYTES>"_s})
            QVERIFY2(text.contains(option), qPrintable(option));
}

void TestCliTerminal::wrap_breaks_where_a_reader_expects_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("lines");

    // A line may be exactly full: "recording of" takes all 12 columns, while "save every" stops at
    // 10 because the next word would not fit. The space at a break belongs to neither line.
    QTest::newRow("English at spaces")
        << u"save every recording of the list"_s << 12
        << QStringList{u"save every"_s, u"recording of"_s, u"the list"_s};
    // Eight columns hold the first four characters at two each. The second line stops at 7, one
    // for K and six for three characters, since one more character would make 9.
    QTest::newRow("Chinese between characters")
        << u"保存全民K歌分享的录音"_s << 8 << QStringList{u"保存全民"_s, u"K歌分享"_s, u"的录音"_s};
    // "。" alone would start the second line: the character before it goes along.
    QTest::newRow("closing punctuation stays")
        << u"一二三。"_s << 6 << QStringList{u"一二"_s, u"三。"_s};
    // The opening bracket would still fit on the first line, as its third character and sixth
    // column, but must not be the last thing there. It moves down, and the second line then fills
    // its 6 columns exactly.
    QTest::newRow("opening punctuation stays")
        << u"一二（三）"_s << 6 << QStringList{u"一二"_s, u"（三）"_s};
    // The link is 24 columns wide. It starts on a fresh line and is cut into pieces of 10, 10 and
    // 4; the last piece, "om/x", leaves room for the word after it, so the two share a line.
    QTest::newRow("a word wider than the line is cut")
        << u"a https://node.kg.qq.com/x b"_s << 10
        << QStringList{u"a"_s, u"https://no"_s, u"de.kg.qq.c"_s, u"om/x b"_s};
}

void TestCliTerminal::wrap_breaks_where_a_reader_expects() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QStringList, lines);

    QCOMPARE(wrap(text, columns), lines);
}

void TestCliTerminal::progress_line_keeps_its_figures_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("head");
    QTest::addColumn<bool>("name_shown");
    QTest::addColumn<bool>("bar_shown");

    // The rows are named for a terminal's width but pass one column less: 79, 59 and 39. As the
    // room shrinks the name goes first, then the bar, while the figures stay.
    QTest::newRow("80") << 79 << QString() << true << true;
    QTest::newRow("80 of several") << 79 << u"[12/20] "_s << true << true;
    QTest::newRow("60") << 59 << QString() << false << true;
    QTest::newRow("40") << 39 << QString() << false << false;
    QTest::newRow("40 of several") << 39 << u"[2/3] "_s << false << false;
}

void TestCliTerminal::progress_line_keeps_its_figures() {
    QFETCH(int, columns);
    QFETCH(QString, head);
    QFETCH(bool, name_shown);
    QFETCH(bool, bar_shown);

    // 1.5 of 3.0 MB in 12 s: 122 KB/s, 12 s to go.
    const Figures figures = figures_of(1'500'000, 3'000'000, 0, 12'000);
    // The name mixes wide and narrow characters and takes 32 columns in full. The test looks only
    // for its first two characters, so a shortened name counts as shown.
    const QString name = u"晴天（Live 版）-周杰伦的歌迷小雨"_s;
    const QString line = progress_line(head, name, figures, columns);

    QVERIFY2(columns_of(line) <= columns, qPrintable(line));
    QVERIFY2(line.startsWith(head), qPrintable(line));
    for (const QString& figure : {u"1.5 / 3.0 MB"_s, u"50%"_s, u"122 KB/s"_s})
        QVERIFY2(line.contains(figure), qPrintable(line));
    // Comparing with the expected flag checks both ways: the name must be there in the wide rows
    // and must be gone in the narrow ones.
    QCOMPARE(line.contains(u"晴天"_s), name_shown);
    // A head such as "[2/3] " also opens with a bracket, so the search includes four filled cells,
    // which only the bar has. At 50% the bar must therefore be at least that far filled.
    QCOMPARE(line.contains(u"[####"_s), bar_shown);
    // The time left is asked for from 59 columns up. At 39 the test demands only the amount, the
    // percentage and the speed, and leaves open whether the time is shown.
    if (columns >= 59)
        QVERIFY2(line.contains(u"剩余 0:12"_s), qPrintable(line));
}

void TestCliTerminal::speed_and_time_left_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsed_ms");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("left");

    // KB here is 1024 bytes: 131,072 bytes in one second read as 128. The 868,928 bytes left would
    // take about 6.6 s, which is shown as 0:07, not cut to 6.
    QTest::newRow("KB/s") << qint64(128 * 1024) << qint64(1'000'000) << qint64(1000)
                          << u"128 KB/s"_s << u"剩余 0:07"_s;
    // MB, unlike KB, is a million bytes: 5,000,000 in 2 s is 2.5 MB/s. Counted in units of 1024 *
    // 1024 it would read 2.4.
    QTest::newRow("MB/s") << qint64(5'000'000) << qint64(10'000'000) << qint64(2000)
                          << u"2.5 MB/s"_s << u"剩余 0:02"_s;
    // 4,999,000,000 bytes remain at 1,000,000 a second, so 4999 s: one hour, 23 minutes and 19
    // seconds. The sum does not fit in 32 bits, which is why the columns are qint64.
    QTest::newRow("hours left") << qint64(1'000'000) << qint64(5'000'000'000) << qint64(1000)
                                << u"1.0 MB/s"_s << u"剩余 1:23:19"_s;
    // A total of -1 stands for a length that isn't known. The speed can still be told, the time
    // left can't, and it comes back empty.
    QTest::newRow("no total") << qint64(1'000'000) << qint64(-1) << qint64(1000) << u"1.0 MB/s"_s
                              << QString();
    // Too soon to tell a speed, so too soon for the time left.
    QTest::newRow("first moments")
        << qint64(1000) << qint64(1'000'000) << qint64(100) << QString() << QString();
    // With nothing left to fetch there is no time left to show, though the speed remains. 900,000
    // / 1024 is 878.9 and reads 878, so KB/s is cut, not rounded.
    QTest::newRow("whole") << qint64(900'000) << qint64(900'000) << qint64(1000) << u"878 KB/s"_s
                           << QString();
}

void TestCliTerminal::speed_and_time_left() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsed_ms);
    QFETCH(QString, speed);
    QFETCH(QString, left);

    const Figures figures = figures_of(received, total, 0, elapsed_ms);
    QCOMPARE(figures.speed, speed);
    QCOMPARE(figures.left, left);
    // The window's figure stays in MB/s.
    if (!speed.isEmpty())
        QVERIFY(speed_figure(received, elapsed_ms).endsWith(u" MB/s"_s));
}

void TestCliTerminal::continued_transfer_figures() {
    // 9 MB were kept from before; 0.5 MB of the last 1 MB came in this run's 2 s.
    const Figures figures = figures_of(9'500'000, 10'000'000, 9'000'000, 2000);
    // The amount and the percentage count the kept bytes too, which gives 95% below.
    QCOMPARE(figures.received, qint64(9'500'000));
    QCOMPARE(figures.total, qint64(10'000'000));
    // The speed counts only this run's bytes: 500,000 in 2 s is 250,000 a second, or 244 KB/s.
    // With the 9 MB kept from before it would read 4.8 MB/s, and the time left would be far too
    // short.
    QCOMPARE(figures.speed, u"244 KB/s"_s);
    QCOMPARE(figures.left, u"剩余 0:02"_s);
    const QString line = progress_line(u"[1/1] "_s, u"晴天"_s, figures, 100);
    QVERIFY2(line.contains(u"9.5 / 10.0 MB"_s) && line.contains(u"95%"_s), qPrintable(line));

    // Nothing of this run's yet: no time left to tell.
    QCOMPARE(figures_of(9'000'000, 10'000'000, 9'000'000, 2000).left, QString());
}

void TestCliTerminal::batch_file_encodings_data() {
    QTest::addColumn<QByteArray>("bom");
    QTest::addColumn<QString>("encoding");

    QTest::newRow("UTF-16LE, as PowerShell 5 writes") << QByteArray("\xff\xfe") << u"UTF-16LE"_s;
    QTest::newRow("UTF-16BE") << QByteArray("\xfe\xff") << u"UTF-16BE"_s;
    QTest::newRow("UTF-8 with a BOM, as Notepad writes")
        << QByteArray("\xef\xbb\xbf") << u"UTF-8"_s;
    QTest::newRow("UTF-8") << QByteArray() << u"UTF-8"_s;
    // This row and the one before it have no byte order mark, so the program has to tell UTF-8
    // from GBK by other means than the first bytes.
    QTest::newRow("GBK, as Notepad writes ANSI on Chinese Windows") << QByteArray() << u"GBK"_s;
}

void TestCliTerminal::batch_file_encodings() {
    QFETCH(QByteArray, bom);
    QFETCH(QString, encoding);

    TestServer server;
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    const QString second = serve_song(server, u"b"_s, u"稻香"_s, audio(m4a(2)));
    // Share messages around the links, and a comment: each must be read as written.
    const QString text = u"# 周末的歌\r\n我在全民K歌唱了《晴天》，快来听听吧 "_s + first +
                         u"\r\n\r\n《稻香》 "_s + second + u"\r\n"_s;
    QStringEncoder encoder(qPrintable(encoding));
    // Qt converts the UTF encodings by itself but needs ICU for GBK, so without ICU only that row
    // is skipped.
    if (!encoder.isValid())
        QSKIP("this Qt, built without ICU, has no encoder to write the file with");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u"links.txt"_s);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The mark is put in front by hand because QStringEncoder writes none unless it is asked to.
    // That also lets the two UTF-8 rows differ in nothing but the mark.
    out.write(bom + QByteArray(encoder.encode(text)));
    // QFile buffers what is written, so the file must be closed before the program starts, or it
    // could read a file that is still empty.
    out.close();

    // A Chinese locale: a file in a legacy encoding is read as Chinese Windows writes it.
    const Run run = run_cli({u"info"_s, u"-a"_s, file}, {}, {}, with(u"LANG"_s, u"zh_CN.UTF-8"_s));

    EXPECT_EXIT(run, 0);
    const QList<QJsonObject> events = run.events();
    // Two events, in the order of the links: the comment line, the blank line and the words around
    // the links must yield none of their own.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].value(u"song_name"_s).toString(), u"晴天"_s);
    QCOMPARE(events[1].value(u"song_name"_s).toString(), u"稻香"_s);
    QVERIFY2(run.err.isEmpty(), run.err);
}

void TestCliTerminal::result_on_a_pipe_stays_apart_from_progress() {
#ifdef Q_OS_WIN
    QSKIP("needs script(1) for a terminal on standard error");
#else
    const QString script = QStandardPaths::findExecutable(u"script"_s);
    if (script.isEmpty())
        QSKIP("script(1) (bsdutils) is not installed");
    TestServer server;
    const QString first = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    // Still under way when the first is saved, so its progress line is on the screen then.
    const QString second =
        serve_song(server, u"b"_s, u"稻香"_s,
                   Response{.content_type = "audio/mp4", .body = m4a(2), .delay = 1500ms});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    // Standard error is the terminal of script(1), standard output a pipe into cat, which writes
    // to that terminal in its own time: what script records is what a person sees.
    const QString command = u"'%1' get -j 2 -P '%2' '%3' '%4' | cat"_s.arg(
        QStringLiteral(TERVALO_CLI), folder.path(), first, second);
    QProcess child;
    child.setProcessEnvironment(cli_environment());
    // script runs the command on a terminal of its own and copies what appears there to its
    // standard output, which is read below; its log goes to /dev/null. With -e it exits with the
    // command's status, here that of cat, the last in the pipe.
    child.start(script, {u"-qefc"_s, command, u"/dev/null"_s});
    QVERIFY(child.waitForStarted());
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(patient_ms));
    const QString screen = QString::fromUtf8(child.readAllStandardOutput());

    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(screen.count(u"已保存："_s), 2);
    // Each result starts a line of its own: what comes before it on the screen is the end of a
    // line or of the sequence that erased the progress lines.
    for (qsizetype at = screen.indexOf(u"已保存："_s); at >= 0;
         at = screen.indexOf(u"已保存："_s, at + 1)) {
        // ESC [ J erases from the cursor to the end of the screen. A result after any other text
        // would be stuck to the tail of a progress line.
        const QString before = screen.first(at);
        QVERIFY2(before.endsWith(u'\n') || before.endsWith(u"\x1b[J"_s),
                 qPrintable(terminal_safe(screen)));
    }
#endif
}

void TestCliTerminal::bash_completes_options_and_files() {
#ifndef TERVALO_CLI_COMPLETIONS
    QSKIP("the completions are made only on Linux");
#else
    const QString bash = QStandardPaths::findExecutable(u"bash"_s);
    if (bash.isEmpty())
        QSKIP("bash is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(u"music"_s));
    // Opening for writing creates the empty file, and the temporary QFile closes it at once. One
    // file and one directory are all the folder holds, so the completion of -a must offer the file
    // and that of -P only the directory.
    QFile(folder.filePath(u"links.txt"_s)).open(QIODevice::WriteOnly);

    // Each case: the words typed, then what the completion offers, one a line.
    const QString completion = QStringLiteral(TERVALO_CLI_COMPLETIONS) + u"/tervalo-cli"_s;
    // offer does what bash does on Tab: it fills COMP_WORDS, points COMP_CWORD at the last word
    // and calls the completion function. For "tervalo-cli get --no-prog" that index is 2. Each
    // reply is printed with a "|" after it, so an extra one shows up in the comparison. arg
    // replaces only % followed by a digit and leaves printf's %s alone.
    const QString script = u"source '%1' || exit 1\n"
                           "complete -p tervalo-cli || exit 1\n"
                           "offer() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tervalo_cli; "
                           "printf '%s|' \"${COMPREPLY[@]}\"; echo; }\n"
                           "offer tervalo-cli get --no-prog\n"
                           "offer tervalo-cli us\n"
                           "offer tervalo-cli info --b\n"
                           "offer tervalo-cli get -a l\n"
                           "offer tervalo-cli get -P ''\n"
                           "offer tervalo-cli --help-a\n"_s.arg(completion);
    QProcess child;
    // File names are completed relative to the working directory, so the shell has to start in the
    // prepared folder.
    child.setWorkingDirectory(folder.path());
    child.start(bash, {u"--norc"_s, u"-c"_s, script});
    QVERIFY(child.waitForFinished(patient_ms));
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(lines.mid(1, 6), (QStringList{u"--no-progress|"_s, u"user|"_s, u"--batch-file|"_s,
                                           u"links.txt|"_s, u"music|"_s, u"--help-all|"_s}));
#endif
}

void TestCliTerminal::zsh_and_fish_read_their_completions_data() {
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("file");
    QTest::newRow("zsh") << u"zsh"_s << u"_tervalo-cli"_s;
    QTest::newRow("fish") << u"fish"_s << u"tervalo-cli.fish"_s;
}

void TestCliTerminal::zsh_and_fish_read_their_completions() {
    QFETCH(QString, shell);
    QFETCH(QString, file);
#ifndef TERVALO_CLI_COMPLETIONS
    QSKIP("the completions are made only on Linux");
#else
    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    QProcess child;
    // With -n both shells parse the file without running it, so this finds syntax errors but says
    // nothing about what would be offered. The macro has to be a string literal, as QStringLiteral
    // accepts nothing else.
    child.start(program, {u"-n"_s, QStringLiteral(TERVALO_CLI_COMPLETIONS) + u'/' + file});
    QVERIFY(child.waitForFinished(patient_ms));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError());
#endif
}

void TestCliTerminal::fish_completes_options_and_commands() {
#ifndef TERVALO_CLI_COMPLETIONS
    QSKIP("the completions are made only on Linux");
#else
    const QString fish = QStandardPaths::findExecutable(u"fish"_s);
    if (fish.isEmpty())
        QSKIP("fish is not installed");
    // Each completion is a word, a tab and its description.
    const QString script =
        u"source '%1/tervalo-cli.fish'; or exit 1\n"
        "complete -C 'tervalo-cli get --no-prog'\n"
        "complete -C 'tervalo-cli us'\n"
        "complete -C 'tervalo-cli get --limit-r'\n"_s.arg(QStringLiteral(TERVALO_CLI_COMPLETIONS));
    QProcess child;
    // --no-config keeps the user's own settings and completions out of the answers. "complete -C"
    // prints what fish would offer for the given command line.
    child.start(fish, {u"--no-config"_s, u"-c"_s, script});
    QVERIFY(child.waitForFinished(patient_ms));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError());
    QStringList words;
    for (const QString& line :
         QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        words.append(line.section(u'\t', 0, 0));
    // The answers of the three calls form one flat list, so a call that offers a second word, or
    // none, fails the comparison as well.
    QCOMPARE(words, (QStringList{u"--no-progress"_s, u"user"_s, u"--limit-rate"_s}));
#endif
}

// The class is defined in a .cpp file, so moc's output for it has to be included in this same
// file, after the class.
TERVALO_TEST_GUILESS_MAIN(TestCliTerminal)
#include "test_cli_terminal.moc"
