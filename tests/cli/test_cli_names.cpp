// The names and folders of the console program's files (-P, -o templates) and the archive of
// saved recordings (--download-archive), run as people and scripts run it.
#include "cli/download_archive.h"
#include "cli_run.h"
#include "files.h"
#include "fixtures.h"
#include "system/origin_mark.h"
#include "test_main.h"
#include "test_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// Every file under `root`, by its path from there, hidden ones included.
QStringList files_under(const QString& root) {
    QStringList paths;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

// The lines of the file at `path`.
QStringList lines_of(const QString& path) {
    return QString::fromUtf8(file_bytes(path)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestCliNames : public QObject {
    Q_OBJECT

private slots:
    void templates_data();
    void templates();
    void bad_templates_data();
    void bad_templates();
    void one_name_numbers_the_others_data();
    void one_name_numbers_the_others();
    void legacy_output_folder_data();
    void legacy_output_folder();
    void no_overwrites_on_templated_names();
    void any_jobs_save_the_same_files();
    void archive_skips_on_a_second_run_data();
    void archive_skips_on_a_second_run();
    void archive_that_is_no_regular_file_data();
    void archive_that_is_no_regular_file();
    void archive_that_cannot_be_written_data();
    void archive_that_cannot_be_written();
    void two_processes_append_to_one_archive();
    void what_stands_at_a_folders_name_data();
    void what_stands_at_a_folders_name();
    void folders_swapped_mid_run_keep_the_run();
    void a_later_run_removes_only_its_own_left_overs();
    void archive_reads_what_is_appended_meanwhile();
};

void TestCliNames::templates_data() {
    QTest::addColumn<QString>("output"); // -o
    QTest::addColumn<QString>("song");   // of the page
    QTest::addColumn<QString>("path");   // of the file, from the root

    QTest::newRow("default") << QString() << u"晴天"_s << u"out/deep/晴天-小雨.m4a"_s;
    QTest::newRow("the default spelt out")
        << u"{song}-{nick}.{ext}"_s << u"晴天"_s << u"out/deep/晴天-小雨.m4a"_s;
    QTest::newRow("folders of fields")
        << u"{nick}/{song}.{ext}"_s << u"晴天"_s << u"out/deep/小雨/晴天.m4a"_s;
    QTest::newRow("share id") << u"{id} {song}.{ext}"_s << u"晴天"_s << u"out/deep/a7 晴天.m4a"_s;
    QTest::newRow("literal folders, no extension")
        << u"./歌//{song}"_s << u"晴天"_s << u"out/deep/歌/晴天"_s;
    // Fields from the page never reach another folder, nor the one above.
    QTest::newRow("song ../x") << u"{song}/{song}.{ext}"_s << u"../x"_s
                               << u"out/deep/.._x/.._x.m4a"_s;
    QTest::newRow("song ..") << u"{song}/{nick}.{ext}"_s << u".."_s << u"out/deep/__/小雨.m4a"_s;
    QTest::newRow("song ../x, default") << QString() << u"../x"_s << u"out/deep/.._x-小雨.m4a"_s;
    QTest::newRow("song /etc/x") << u"{song}"_s << u"/etc/x"_s << u"out/deep/_etc_x"_s;
    // Nor a name of the program's temporary or partial files: a later run would remove the one
    // as left over, and continue the other.
    QTest::newRow("song of a temporary file's name")
        << u"{song}"_s << u".mysong.ABCDEF.tervalo-part"_s
        << u"out/deep/_mysong.ABCDEF.tervalo-part"_s;
    QTest::newRow("song of a temporary file's name in capitals")
        << u"{song}"_s << u".mysong.ABCDEF.TERVALO-PART"_s
        << u"out/deep/_mysong.ABCDEF.TERVALO-PART"_s;
    QTest::newRow("song of a partial file's name")
        << u"{song}"_s << u".mysong.part"_s << u"out/deep/_mysong.part"_s;
    QTest::newRow("a folder of a partial file's name")
        << u"{song}/{song}.{ext}"_s << u".x.part"_s << u"out/deep/_x.part/.x.part.m4a"_s;
    QTest::newRow("song of another hidden name")
        << u"{song}"_s << u".mysong"_s << u"out/deep/.mysong"_s;
    // What follows the last "." is shortened like the rest when the page gives it, to at most
    // 248 bytes in all: what the stem leaves, or half when it leaves less.
    QTest::newRow("an extension of 10,000 characters")
        << u"x.{song}"_s << QString(10'000, u'a') << u"out/deep/x."_s + QString(246, u'a');
    QTest::newRow("a stem and an extension of 10,000 characters")
        << u"{song}.{song}"_s << QString(10'000, u'a')
        << u"out/deep/"_s + QString(124, u'a') + u'.' + QString(123, u'a');
}

void TestCliNames::templates() {
    QFETCH(QString, output);
    QFETCH(QString, song);
    QFETCH(QString, path);

    TestServer server;
    const QString link = serve_song(server, u"a7"_s, song, audio(m4a(1)));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QStringList arguments{u"get"_s, u"-P"_s, root.filePath(u"out/deep"_s)};
    if (!output.isNull())
        arguments << u"-o"_s << output;

    const Run run = run_cli(arguments << link);

    EXPECT_EXIT(run, 0);
    QCOMPARE(files_under(root.path()), QStringList{path});
    QVERIFY(file_bytes(root.filePath(path)) == m4a(1));
    QCOMPARE(run.lines(),
             QStringList{u"已保存："_s + QDir::toNativeSeparators(root.filePath(path))});
}

void TestCliNames::bad_templates_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("said");

    QTest::newRow("..") << QStringList{u"-o"_s, u"../{song}.{ext}"_s} << u"绝对路径"_s;
    QTest::newRow(".. inside") << QStringList{u"-o"_s, u"a/../../b"_s} << u"绝对路径"_s;
    QTest::newRow(".. last") << QStringList{u"-o"_s, u"{song}/.."_s} << u"绝对路径"_s;
    QTest::newRow("absolute") << QStringList{u"-o"_s, u"/tmp/{song}"_s} << u"绝对路径"_s;
    QTest::newRow("empty") << QStringList{u"-o"_s, QString()} << u"文件名模板不能是空的"_s;
    QTest::newRow("unknown field") << QStringList{u"-o"_s, u"{title}.{ext}"_s} << u"{title}"_s;
    QTest::newRow("no file name with -P")
        << QStringList{u"-P"_s, u"{root}"_s, u"-o"_s, u"sub/"_s} << u"没有文件名"_s;
}

void TestCliNames::bad_templates() {
    QFETCH(QStringList, options);
    QFETCH(QString, said);

    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    options.replaceInStrings(u"{root}"_s, root.path());

    const Run run = run_cli(QStringList{u"get"_s} + options << link, root.path());

    EXPECT_EXIT(run, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err);
    QCOMPARE(server.hits("/rec/a.m4a"), 0);
    QCOMPARE(files_under(root.path()), QStringList());
}

void TestCliNames::one_name_numbers_the_others_data() {
    QTest::addColumn<QString>("jobs");
    QTest::newRow("-j1") << u"1"_s;
    QTest::newRow("-j3") << u"3"_s;
}

void TestCliNames::one_name_numbers_the_others() {
    QFETCH(QString, jobs);

    TestServer server;
    QStringList links;
    for (int k = 0; k < 3; ++k)
        links << serve_song(server, QString::number(k), u"歌%1"_s.arg(k), audio(m4a(k)));
    QTemporaryDir root;
    QVERIFY(root.isValid());

    const Run run =
        run_cli(QStringList{u"get"_s, u"-j"_s, jobs, u"-o"_s, u"song.m4a"_s} + links, root.path());

    EXPECT_EXIT(run, 0);
    const QStringList names{u"song.m4a"_s, u"song (2).m4a"_s, u"song (3).m4a"_s};
    QCOMPARE(files_under(root.path()), (QStringList{names[1], names[2], names[0]}));
    for (int k = 0; k < 3; ++k)
        QVERIFY(file_bytes(root.filePath(names[k])) == m4a(k));
}

void TestCliNames::legacy_output_folder_data() {
    QTest::addColumn<QString>("output"); // "{root}" filled in
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("folder"); // where the file goes, from the root

    QTest::newRow("an existing folder") << u"{root}/old"_s << true << u"old"_s;
    QTest::newRow("ending in a slash") << u"{root}/new/"_s << false << u"new"_s;
}

void TestCliNames::legacy_output_folder() {
    QFETCH(QString, output);
    QFETCH(bool, exists);
    QFETCH(QString, folder);

    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (exists)
        QVERIFY(QDir(root.path()).mkdir(folder));
    output.replace(u"{root}"_s, root.path());

    const Run run = run_cli({u"get"_s, u"-o"_s, output, link});

    EXPECT_EXIT(run, 0);
    QCOMPARE(files_under(root.path()), QStringList{folder + u"/晴天-小雨.m4a"_s});
    const QStringList errors = run.error_lines();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(u"-P "_s + output), run.err);

    // -q keeps the note to itself, as every other note.
    const Run quiet = run_cli({u"get"_s, u"-q"_s, u"-o"_s, output, link});
    EXPECT_EXIT(quiet, 0);
    QVERIFY2(quiet.err.isEmpty(), quiet.err);
}

void TestCliNames::no_overwrites_on_templated_names() {
    // Two takes of one song, then the two again and a new one.
    TestServer server;
    QStringList links;
    for (int k = 0; k < 3; ++k)
        links << serve_song(server, QString::number(k), k < 2 ? u"晴天"_s : u"稻香"_s,
                            audio(m4a(k)));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QStringList options{u"get"_s, u"-o"_s, u"{nick}/{song}.{ext}"_s};

    const Run first = run_cli(options + links.first(2), root.path());
    EXPECT_EXIT(first, 0);
    if (!read_origin_mark(root.filePath(u"小雨/晴天.m4a"_s)))
        QSKIP("the folder keeps no marks (Wine), and a file without one is told only by its bytes");
    const Run run = run_cli(options + QStringList{u"-w"_s} + links, root.path());

    EXPECT_EXIT(run, 0);
    QCOMPARE(server.hits("/rec/0.m4a"), 1);
    QCOMPARE(server.hits("/rec/1.m4a"), 1);
    // Paths as the folder was given, the current one by default.
    const QString folder = u"./小雨"_s;
    QCOMPARE(
        run.error_lines(),
        (QStringList{u"[1/3] 已跳过："_s + QDir::toNativeSeparators(folder + u"/晴天.m4a"_s) +
                         u"（已有这首录音）"_s,
                     u"[2/3] 已跳过："_s + QDir::toNativeSeparators(folder + u"/晴天 (2).m4a"_s) +
                         u"（已有这首录音）"_s,
                     u"已保存 1 首，失败 0 首，跳过 2 首"_s}));
    QCOMPARE(files_under(root.path()),
             (QStringList{u"小雨/晴天 (2).m4a"_s, u"小雨/晴天.m4a"_s, u"小雨/稻香.m4a"_s}));
}

void TestCliNames::any_jobs_save_the_same_files() {
    // Same names in and out of folders, a failure, and one link twice; with an archive, the
    // second of the twice-given link is told as listed there.
    TestServer server;
    const QStringList songs{u"晴天"_s, u"晴天"_s, u"稻香"_s, u"晴天"_s, u"七里香"_s};
    QStringList links;
    for (int k = 0; k < songs.size(); ++k)
        links << serve_song(server, QString::number(k), songs[k],
                            k == 2 ? std::nullopt : std::optional(audio(m4a(k))));
    links << links[1];
    QStringList files[2];
    QStringList outputs[2];
    for (const int jobs : {1, 4}) {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const Run run = run_cli(QStringList{u"get"_s, u"-j"_s, QString::number(jobs), u"-o"_s,
                                            u"{ext}/{song}"_s, u"--download-archive"_s,
                                            u"archive.txt"_s, u"-P"_s, u"out"_s} +
                                    links,
                                root.path());
        EXPECT_EXIT(run, 1);
        const int at = jobs == 1 ? 0 : 1;
        files[at] = files_under(root.path());
        outputs[at] = run.lines() + run.error_lines();
        outputs[at].replaceInStrings(root.path(), u"ROOT"_s);
    }
    QCOMPARE(files[1], files[0]);
    QCOMPARE(files[0], (QStringList{u"archive.txt"_s, u"out/m4a/七里香"_s, u"out/m4a/晴天"_s,
                                    u"out/m4a/晴天 (2)"_s, u"out/m4a/晴天 (3)"_s}));
    QCOMPARE(outputs[1], outputs[0]);
    QVERIFY2(outputs[0].filter(u"[6/6] 已跳过：下载记录 archive.txt 里已有这首录音"_s).size() == 1,
             qPrintable(outputs[0].join(u'\n')));
}

void TestCliNames::archive_skips_on_a_second_run_data() {
    QTest::addColumn<bool>("through_link"); // the archive is named by a symbolic link to it

    QTest::newRow("the file itself") << false;
    QTest::newRow("a link to it") << true;
}

void TestCliNames::archive_skips_on_a_second_run() {
    QFETCH(bool, through_link);
#ifdef Q_OS_WIN
    if (through_link)
        QSKIP("QFile::link makes a shortcut on Windows, not a symbolic link");
#endif
    TestServer server;
    QStringList links;
    for (int k = 0; k < 2; ++k)
        links << serve_song(server, QString::number(k), u"歌%1"_s.arg(k), audio(m4a(k)));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath(u"记录/archive.txt"_s);
    QVERIFY(QDir(root.path()).mkdir(u"记录"_s));
    // A link to a file not made yet, as one kept among other settings may be.
    const QString named = through_link ? root.filePath(u"link.txt"_s) : archive;
    if (through_link)
        QVERIFY(QFile::link(archive, named));

    // A missing archive is made; each saved recording is one line of it.
    Run run = run_cli(QStringList{u"get"_s, u"--download-archive"_s, named, u"-P"_s,
                                  root.filePath(u"first"_s), links[0]});
    EXPECT_EXIT(run, 0);
    QCOMPARE(lines_of(archive), QStringList{server.base() + u" s=0"_s});

    // Into another folder, as onto a drive that keeps no marks: only the new one is fetched.
    run = run_cli(QStringList{u"get"_s, u"--json"_s, u"--download-archive"_s, named, u"-P"_s,
                              root.filePath(u"second"_s)} +
                  links);
    EXPECT_EXIT(run, 0);
    QCOMPARE(server.hits("/rec/0.m4a"), 1);
    QCOMPARE(server.hits("/rec/1.m4a"), 1);
    QCOMPARE(run.event_names(),
             (QStringList{u"started"_s, u"skipped"_s, u"started"_s, u"saved"_s, u"finished"_s}));
    QCOMPARE(run.events()[1].value(u"archive"_s).toString(), QDir::toNativeSeparators(named));
    QCOMPARE(files_under(root.filePath(u"second"_s)), QStringList{u"歌1-小雨.m4a"_s});
    QCOMPARE(lines_of(archive).size(), 2);
}

void TestCliNames::archive_that_is_no_regular_file_data() {
    // What the archive's path names: "FOLDER" a folder, "FIFO" a named pipe that nothing
    // writes to, which opened as a file waits for a writer for ever.
    QTest::addColumn<QString>("archive");

    QTest::newRow("a folder") << u"FOLDER"_s;
    QTest::newRow("a named pipe") << u"FIFO"_s;
    QTest::newRow("a device") << u"/dev/null"_s;
}

void TestCliNames::archive_that_is_no_regular_file() {
    QFETCH(QString, archive);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (archive == u"FOLDER"_s) {
        archive = root.filePath(u"archive"_s);
        QVERIFY(QDir(root.path()).mkdir(u"archive"_s));
    } else {
#ifdef Q_OS_WIN
        QSKIP("named pipes and devices are not files of a folder on Windows");
#else
        if (archive == u"FIFO"_s) {
            archive = root.filePath(u"archive"_s);
            QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        }
#endif
    }
    TestServer server;
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));

    // Had it waited, run_cli would have ended it, and the test failed, after a minute.
    const Run run = run_cli(
        {u"get"_s, u"--download-archive"_s, archive, u"-P"_s, root.filePath(u"out"_s), link});

    EXPECT_EXIT(run, 2);
    QVERIFY2(run.error_lines().value(0).endsWith(
                 u"无法读取下载记录文件：%1（不是普通文件）"_s.arg(archive)),
             run.err);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(server.hits("/rec/a.m4a"), 0);
}

void TestCliNames::archive_that_cannot_be_written_data() {
    QTest::addColumn<bool>("json");

    QTest::newRow("lines") << false;
    QTest::newRow("JSON") << true;
}

void TestCliNames::archive_that_cannot_be_written() {
    QFETCH(bool, json);

    // Linux refuses every write to this file, even to root, yet reads it: the archive can be
    // looked at but not added to.
#ifdef Q_OS_WIN
    QSKIP("needs Linux's /proc, a file that can be read but not written, whoever runs");
#endif
    const QString archive = u"/proc/version"_s;
    if (!QFile::exists(archive))
        QSKIP("needs a file that can be read but not written, whoever runs");
    TestServer server;
    const QByteArray body = m4a(1);
    const QString link = serve_song(server, u"a"_s, u"晴天"_s, audio(body));
    QTemporaryDir root;
    QVERIFY(root.isValid());

    QStringList arguments{u"get"_s, u"--download-archive"_s, archive, u"-P"_s, root.path(), link};
    if (json)
        arguments.insert(1, u"--json"_s);
    const Run run = run_cli(arguments);

    // Saved and told so, with a warning, but the run did not do all it was asked.
    EXPECT_EXIT(run, 1);
    QCOMPARE(file_bytes(root.filePath(u"晴天-小雨.m4a"_s)), body);
    if (json) {
        QCOMPARE(run.event_names(),
                 (QStringList{u"started"_s, u"saved"_s, u"warning"_s, u"finished"_s}));
        QJsonObject warning;
        for (const QJsonObject& event : run.events()) {
            if (event[u"event"_s] == u"warning"_s)
                warning = event;
        }
        QCOMPARE(warning[u"index"_s].toInt(), 1);
        QCOMPARE(warning[u"archive"_s].toString(), archive);
        QVERIFY2(warning[u"message"_s].toString().contains(archive), run.out);
        const QJsonObject finished = run.events().back();
        QCOMPARE(finished[u"saved"_s].toInt(), 1);
        QCOMPARE(finished[u"failed"_s].toInt(), 0);
    } else {
        QCOMPARE(run.lines(), QStringList{u"已保存：%1"_s.arg(
                                  QDir::toNativeSeparators(root.filePath(u"晴天-小雨.m4a"_s)))});
        QVERIFY2(run.error_lines().size() == 1, run.err);
        QVERIFY2(run.error_lines()[0].startsWith(u"警告："_s), run.err);
        QVERIFY2(run.error_lines()[0].contains(archive), run.err);
    }
}

void TestCliNames::two_processes_append_to_one_archive() {
    // Two runs of several jobs each, at once, into one archive that ends without a line feed.
    TestServer server;
    QStringList links[2];
    QSet<QString> expected{u"hand-written"_s};
    for (int k = 0; k < 24; ++k) {
        links[k % 2] << serve_song(server, QString::number(k), u"歌%1"_s.arg(k), audio(m4a(k)));
        expected << server.base() + u" s="_s + QString::number(k);
    }
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString archive = root.filePath(u"archive.txt"_s);
    QVERIFY(write_file(archive, "hand-written"));

    QProcess processes[2];
    for (int p = 0; p < 2; ++p) {
        processes[p].setProcessEnvironment(cli_environment());
        processes[p].setProcessChannelMode(QProcess::MergedChannels);
        processes[p].start(QStringLiteral(TERVALO_CLI),
                           QStringList{u"get"_s, u"-q"_s, u"-j"_s, u"4"_s, u"--download-archive"_s,
                                       archive, u"-P"_s, root.filePath(QString::number(p))} +
                               links[p]);
    }
    for (QProcess& process : processes) {
        QVERIFY(process.waitForFinished(patient_ms));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAll());
    }

    const QStringList lines = lines_of(archive);
    QCOMPARE(lines.size(), expected.size());
    QCOMPARE(QSet<QString>(lines.cbegin(), lines.cend()), expected);
}

void TestCliNames::what_stands_at_a_folders_name_data() {
    QTest::addColumn<QString>("standing"); // at the folder's name
    QTest::addColumn<QString>("said");     // in the failure's detail

    QTest::newRow("a link to another folder") << u"link"_s << u"链接"_s;
    QTest::newRow("a link to nothing") << u"dangling link"_s << u"链接"_s;
    QTest::newRow("a file") << u"file"_s << u"文件，不是文件夹"_s;
    QTest::newRow("a FIFO") << u"fifo"_s << u"不是文件夹的东西"_s;
}

void TestCliNames::what_stands_at_a_folders_name() {
#ifndef Q_OS_UNIX
    QSKIP("makes links and FIFOs the POSIX way");
#else
    QFETCH(QString, standing);
    QFETCH(QString, said);

    TestServer server;
    const QStringList links{serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1))),
                            serve_song(server, u"b"_s, u"稻香"_s, audio(m4a(2)))};
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    QVERIFY(root.isValid() && elsewhere.isValid());
    // Another's folder, with a file that looks like a temporary file left over a day ago.
    const QString theirs = elsewhere.filePath(u".x.AbC123.tervalo-part"_s);
    QVERIFY(write_file(theirs, "theirs"));
    mark_as_temporary(theirs);
    QVERIFY(age_file(theirs, std::chrono::hours(48)));
    const QString blocked = root.filePath(u"晴天"_s);
    if (standing == u"link"_s)
        QVERIFY(QFile::link(elsewhere.path(), blocked));
    else if (standing == u"dangling link"_s)
        QVERIFY(QFile::link(elsewhere.filePath(u"gone"_s), blocked));
    else if (standing == u"file"_s)
        QVERIFY(write_file(blocked, "mine"));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(blocked).constData(), 0600), 0);

    const Run run = run_cli(
        QStringList{u"get"_s, u"-P"_s, root.path(), u"-o"_s, u"{song}/{song}.{ext}"_s} + links);

    // The recording fails and the run goes on; nothing is written through the link, nor
    // removed behind it.
    EXPECT_EXIT(run, 1);
    QCOMPARE(folder_entries(elsewhere.path()), QStringList{u".x.AbC123.tervalo-part"_s});
    QCOMPARE(file_bytes(theirs), "theirs");
    QCOMPARE(folder_entries(root.path()), (QStringList{u"晴天"_s, u"稻香"_s}));
    QVERIFY(file_bytes(root.filePath(u"稻香/稻香.m4a"_s)) == m4a(2));
    if (standing == u"file"_s)
        QCOMPARE(file_bytes(blocked), "mine");
    const QStringList failed = run.error_lines().filter(u"[1/2] 下载失败"_s);
    QVERIFY2(failed.size() == 1, run.err);
    QVERIFY2(failed[0].contains(QDir::toNativeSeparators(blocked)) && failed[0].contains(said),
             run.err);
#endif
}

void TestCliNames::folders_swapped_mid_run_keep_the_run() {
#ifndef Q_OS_UNIX
    QSKIP("a folder held by a run cannot be renamed on Windows");
#else
    // The run's folder is renamed away and a link to another put in its place after the run has
    // opened it, before any folder of the template is made; then the same with the folder of
    // the template, once the run holds it. Every file goes where the run began.
    TestServer server;
    const auto first_let = std::make_shared<std::atomic<bool>>(false);
    const auto second_let = std::make_shared<std::atomic<bool>>(false);
    QStringList links;
    for (const auto& [id, let] : {std::pair{u"a"_s, first_let}, std::pair{u"b"_s, second_let}}) {
        const int seed = id == u"a"_s ? 1 : 2;
        links << serve_song(server, id, u"晴天"_s, audio(m4a(seed)));
        server.serve("/play?s=" + id.toUtf8(),
                     {.content_type = "text/html; charset=utf-8",
                      .body = song_page_html(server.url("/rec/" + id.toUtf8() + ".m4a"), {},
                                             u"晴天"_s, nick),
                      .held_until = let});
    }
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir base(root.path());
    QVERIFY(base.mkdir(u"chosen"_s) && base.mkdir(u"elsewhere"_s) && base.mkdir(u"other"_s));

    QProcess cli;
    cli.setProcessEnvironment(cli_environment());
    cli.start(QStringLiteral(TERVALO_CLI),
              QStringList{u"get"_s, u"-P"_s, base.filePath(u"chosen"_s), u"-o"_s,
                          u"{song}/{song}.{ext}"_s} +
                  links);
    QTRY_VERIFY_WITH_TIMEOUT(server.hits("/play?s=a") == 1, patient_ms);
    QVERIFY(base.rename(u"chosen"_s, u"moved"_s));
    QVERIFY(QFile::link(base.filePath(u"elsewhere"_s), base.filePath(u"chosen"_s)));
    first_let->store(true);
    QTRY_VERIFY_WITH_TIMEOUT(server.hits("/play?s=b") == 1, patient_ms);
    QVERIFY(base.rename(u"moved/晴天"_s, u"moved/晴天 away"_s));
    QVERIFY(QFile::link(base.filePath(u"other"_s), base.filePath(u"moved/晴天"_s)));
    second_let->store(true);
    QVERIFY(cli.waitForFinished(patient_ms));

    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0,
             cli.readAllStandardError().constData());
    QCOMPARE(folder_entries(base.filePath(u"elsewhere"_s)), QStringList());
    QCOMPARE(folder_entries(base.filePath(u"other"_s)), QStringList());
    QCOMPARE(folder_entries(base.filePath(u"moved/晴天 away"_s)),
             (QStringList{u"晴天 (2).m4a"_s, u"晴天.m4a"_s}));
    QVERIFY(file_bytes(base.filePath(u"moved/晴天 away/晴天.m4a"_s)) == m4a(1));
    QVERIFY(file_bytes(base.filePath(u"moved/晴天 away/晴天 (2).m4a"_s)) == m4a(2));
#endif
}

void TestCliNames::a_later_run_removes_only_its_own_left_overs() {
    // A recording named like a temporary file, then a run a day later. Only what the program
    // marked as its own temporary file goes.
    TestServer server;
    const QStringList links{
        serve_song(server, u"a"_s, u".mysong.ABCDEF.tervalo-part"_s, audio(m4a(1))),
        serve_song(server, u"b"_s, u"晴天"_s, audio(m4a(2)))};
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString ours = root.filePath(u".ours.AbC123.tervalo-part"_s);
    const QString theirs = root.filePath(u".theirs.AbC123.tervalo-part"_s);
    QVERIFY(write_file(ours, "ours") && write_file(theirs, "theirs"));
    if (!mark_as_temporary(ours))
        QSKIP("the folder keeps no marks (Wine): names alone tell temporary files there");
    const auto a_day_later = [&] {
        for (const QString& name : folder_entries(root.path()))
            QVERIFY(age_file(root.filePath(name), std::chrono::hours(48)));
    };
    a_day_later();

    const Run first = run_cli({u"get"_s, u"-o"_s, u"{song}"_s, links[0]}, root.path());
    EXPECT_EXIT(first, 0);
    a_day_later();
    const Run second = run_cli({u"get"_s, u"-o"_s, u"{song}"_s, links[1]}, root.path());
    EXPECT_EXIT(second, 0);

    QCOMPARE(folder_entries(root.path()),
             (QStringList{u".theirs.AbC123.tervalo-part"_s, u"_mysong.ABCDEF.tervalo-part"_s,
                          u"晴天"_s}));
    QVERIFY(file_bytes(root.filePath(u"_mysong.ABCDEF.tervalo-part"_s)) == m4a(1));
}

void TestCliNames::archive_reads_what_is_appended_meanwhile() {
    // In this process: the lines read first, a line across the end of the first megabyte read,
    // then what another process appends, a line it is still writing among it, and the run's own.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(u"archive.txt"_s);
    QByteArray first = "https://a.example:443 s=crlf\r\n\n";
    while (first.size() < (1 << 20) - 100)
        first += "https://a.example:443 s=filler" + QByteArray::number(first.size()) + '\n';
    // The next line begins 10 bytes before the megabyte ends.
    first += QByteArray((1 << 20) - 10 - first.size() - 1, 'x') + '\n';
    first += "https://a.example:443 s=across\n";
    QVERIFY(write_file(path, first));
    const auto append = [&](const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
    };
    const auto identity = [](const char* id) {
        return u"https://a.example:443 s="_s + QString::fromUtf8(id);
    };

    cli::DownloadArchive archive(path);
    QVERIFY(archive.contains(identity("crlf")));
    QVERIFY(archive.contains(identity("across")));
    QVERIFY(!archive.contains(identity("later")));
    QVERIFY(!archive.contains(QString()));

    QVERIFY(append("https://a.example:443 s=later\nhttps://a.example:443 s=hal"));
    QVERIFY(archive.contains(identity("later")));
    QVERIFY(!archive.contains(identity("hal")));
    QVERIFY(append("f\n"));
    QVERIFY(archive.contains(identity("half")));
    QVERIFY(!archive.contains(u"f"_s));

    // A share id with a line feed and "%" stays one line, told apart from its written form.
    archive.add(identity("50%\nmore"));
    QVERIFY(archive.contains(identity("50%\nmore")));
    QVERIFY(!archive.contains(identity("50%25%0Amore")));
    QVERIFY(file_bytes(path).endsWith("s=half\nhttps://a.example:443 s=50%25%0Amore\n"));
}

TERVALO_TEST_GUILESS_MAIN(TestCliNames)
#include "test_cli_names.moc"
