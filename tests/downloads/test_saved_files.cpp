#include "downloads/file_names.h"
#include "downloads/saved_files.h"
#include "downloads/temporary_files.h"
#include "files.h"
#include "fixtures.h"
#include "mounts.h"
#include "net/failure.h"
#include "net/workers.h"
#include "system/file_systems.h"
#include "system/origin_mark.h"
#include "test_main.h"
#include "test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// The limits as they ship, far beyond what any local answer takes, however busy the machine and
// however slow its drive: no test here is about a limit.
const TransferSettings transfer;

QByteArray box(const QByteArray& type, const QByteArray& payload) {
    QByteArray size(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(8 + payload.size()), size.data());
    return size + type + payload;
}

// A small M4A whose media data is `content`, so that two recordings' bodies differ.
QByteArray m4a(const QByteArray& content) {
    return box("ftyp", "M4A ") + box("moov", "m") + box("mdat", content.repeated(50));
}

// Serves the share page "/play?s=ID" of a recording named "<song>-<nick>" whose media is
// "/rec/ID.m4a" + `signature` with `body`; returns the recording as the page offers it.
Recording serve(TestServer& server, const QByteArray& id, const QString& song, const QString& nick,
                const QByteArray& body, const QByteArray& signature = {}) {
    const QByteArray media = "/rec/" + id + ".m4a" + signature;
    server.serve(media, {.content_type = "audio/mp4", .body = body});
    server.serve("/play?s=" + id, {.content_type = "text/html; charset=utf-8",
                                   .body = song_page_html(server.url(media), {}, song, nick)});
    return read_recording(test_thread_task(), server.url("/play?s=" + id), transfer);
}

// Every file of `folder` as "<name>=<body>", by name.
QStringList files_and_bodies(const QString& folder) {
    QStringList files;
    for (const QString& name : folder_entries(folder))
        files.append(name + u'=' + QString::fromLatin1(file_bytes(folder + u'/' + name)));
    return files;
}

} // namespace

class TestSavedFiles : public QObject {
    Q_OBJECT

private slots:
    void entries_at_the_name_data();
    void entries_at_the_name();
    void a_folder_at_the_name_is_kept();
    void a_folder_swapped_for_a_link_keeps_the_run();
    void no_folder_fails_each_recording_data();
    void no_folder_fails_each_recording();
    void two_processes_name_files_in_one_folder_data();
    void two_processes_name_files_in_one_folder();
    void temporary_files_are_known_and_in_use();
    void left_over_temporary_files_data();
    void left_over_temporary_files();
    void left_overs_on_a_drive_without_marks();
    void a_later_run_data();
    void a_later_run();
    void fetched_together_placed_in_order();
    void many_recordings_of_one_name();
    void marks_go_with_the_file();
    void a_folder_past_260_characters();
    void temporary_files_in_use_are_removed_at_once();
    void saved_copy_finds_the_same_recording();
    void the_same_share_id_elsewhere_is_another_recording_data();
    void the_same_share_id_elsewhere_is_another_recording();
    void marks_keep_no_credentials();
    void mark_formats();
    void plain_folders_keep_the_system_rules();
    void usb_drive_data();
    void usb_drive();
    void casefold_folder();
};

void TestSavedFiles::entries_at_the_name_data() {
    // What stands at the recording's name: "link" a link to `outside`'s victim file, "dangling"
    // a link to a name in `outside` where nothing is, "link to a folder" a link to `outside`,
    // "fifo" a named pipe, "device" a character device like /dev/null.
    QTest::addColumn<QString>("entry");

    QTest::newRow("a link to a file outside") << u"link"_s;
    QTest::newRow("a dangling link") << u"dangling"_s;
    QTest::newRow("a link to a folder outside") << u"link to a folder"_s;
    QTest::newRow("a named pipe") << u"fifo"_s;
    QTest::newRow("a device node") << u"device"_s;
}

void TestSavedFiles::entries_at_the_name() {
#ifndef Q_OS_UNIX
    QSKIP("makes links, pipes and device nodes the POSIX way");
#else
    QFETCH(QString, entry);

    QTemporaryDir folder;
    QTemporaryDir outside;
    QVERIFY(folder.isValid() && outside.isValid());
    const QString victim = outside.filePath(u"victim"_s);
    QVERIFY(write_file(victim, "precious"));
    const QString name = folder.filePath(u"song-n.m4a"_s);
    const QByteArray native = QFile::encodeName(name);
    if (entry == u"link"_s)
        QVERIFY(QFile::link(victim, name));
    else if (entry == u"dangling"_s)
        QVERIFY(QFile::link(outside.filePath(u"created"_s), name));
    else if (entry == u"link to a folder"_s)
        QVERIFY(QFile::link(outside.path(), name));
    else if (entry == u"fifo"_s)
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (geteuid() != 0)
        QSKIP("making a device node needs root");
    else
        QCOMPARE(::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)), 0);

    TestServer server;
    const QByteArray body = m4a("the recording");
    const Recording recording = serve(server, "a", u"song"_s, u"n"_s, body);
    FolderFiles files(folder.path());
    QCOMPARE(files.save(test_thread_task(), recording, transfer), name);

    // The entry itself was replaced by the file; nothing it named was touched.
    QCOMPARE(entry_kind(name), EntryKind::file);
    QVERIFY(file_bytes(name) == body);
    QCOMPARE(folder_entries(folder.path()), QStringList{u"song-n.m4a"_s});
    QCOMPARE(folder_entries(outside.path()), QStringList{u"victim"_s});
    QCOMPARE(file_bytes(victim), "precious");
#endif
}

void TestSavedFiles::a_folder_at_the_name_is_kept() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkpath(u"song-n.m4a"_s));
    QVERIFY(write_file(folder.filePath(u"song-n.m4a/kept"_s), "kept"));

    TestServer server;
    const Recording recording = serve(server, "a", u"song"_s, u"n"_s, m4a("a"));
    FolderFiles files(folder.path());
    QCOMPARE(files.save(test_thread_task(), recording, transfer),
             folder.filePath(u"song-n (2).m4a"_s));
    QCOMPARE(folder_entries(folder.filePath(u"song-n.m4a"_s)), QStringList{u"kept"_s});
}

void TestSavedFiles::a_folder_swapped_for_a_link_keeps_the_run() {
#ifndef Q_OS_UNIX
    QSKIP("a folder held by a run cannot be renamed on Windows");
#else
    // The folder is renamed away after the first recording and a link to another put in its
    // place: the run goes on in the folder it chose, wherever that now is.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString chosen = base.filePath(u"chosen"_s);
    const QString moved = base.filePath(u"moved"_s);
    const QString elsewhere = base.filePath(u"elsewhere"_s);
    QVERIFY(QDir(base.path()).mkpath(u"chosen"_s) && QDir(base.path()).mkpath(u"elsewhere"_s));
    TestServer server;
    const QList<Recording> recordings{serve(server, "a", u"a"_s, u"n"_s, m4a("a")),
                                      serve(server, "b", u"b"_s, u"n"_s, m4a("b")),
                                      serve(server, "c", u"c"_s, u"n"_s, m4a("c"))};

    FolderFiles files(chosen);
    files.save(test_thread_task(), recordings[0], transfer);
    QVERIFY(QDir().rename(chosen, moved));
    QVERIFY(QFile::link(elsewhere, chosen));
    files.save(test_thread_task(), recordings[1], transfer);
    files.save(test_thread_task(), recordings[2], transfer);

    QCOMPARE(folder_entries(elsewhere), QStringList());
    QCOMPARE(files_and_bodies(moved), (QStringList{u"a-n.m4a="_s + QString::fromLatin1(m4a("a")),
                                                   u"b-n.m4a="_s + QString::fromLatin1(m4a("b")),
                                                   u"c-n.m4a="_s + QString::fromLatin1(m4a("c"))}));
#endif
}

void TestSavedFiles::no_folder_fails_each_recording_data() {
    QTest::addColumn<bool>("file"); // a file where the folder should be, else nothing

    QTest::newRow("missing") << false;
    QTest::newRow("a file") << true;
}

void TestSavedFiles::no_folder_fails_each_recording() {
    QFETCH(bool, file);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(u"folder"_s);
    if (file)
        QVERIFY(write_file(folder, "a file"));
    TestServer server;
    const Recording recording = serve(server, "a", u"s"_s, u"n"_s, m4a("a"));

    FolderFiles files(folder);
    QCOMPARE(files.saved_copy(recording), std::nullopt);
    for (int k = 0; k < 2; ++k)
        QCOMPARE(failure_kind([&] { files.save(test_thread_task(), recording, transfer); }),
                 FailureKind::cannot_write);
    QCOMPARE(folder_entries(base.path()), file ? QStringList{u"folder"_s} : QStringList());
}

void TestSavedFiles::two_processes_name_files_in_one_folder_data() {
    QTest::addColumn<bool>("fat"); // a FAT32 drive, which keeps no marks: bytes tell files apart

    QTest::newRow("a plain folder") << false;
    QTest::newRow("FAT32") << true;
}

void TestSavedFiles::two_processes_name_files_in_one_folder() {
    QFETCH(bool, fat);

    // Two runs save different recordings of one name at once: no name may go to two of them,
    // one replacing the other.
    const int per_run = fat ? 20 : 100;
    std::optional<TestMount> drive;
    if (fat) {
        drive.emplace(FileSystem::vfat);
        TERVALO_REQUIRE_MOUNT(*drive);
    }
    // A server for each, so that neither waits for the other's answers.
    TestServer servers[2];
    QStringList addresses[2];
    for (int k = 0; k < 2 * per_run; ++k) {
        const QByteArray path = "/rec/" + QByteArray::number(k) + ".m4a";
        servers[k % 2].serve(path,
                             {.content_type = "audio/mp4", .body = m4a(QByteArray::number(k))});
        addresses[k % 2].append(servers[k % 2].url(path));
    }
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir folder(fat ? drive->folder() : temporary.path());
    QProcess runs[2];
    for (int run = 0; run < 2; ++run)
        runs[run].start(QStringLiteral(PLACE_RACE_DRIVER),
                        QStringList{folder.path()} + addresses[run]);
    for (QProcess& run : runs) {
        while (!run.canReadLine())
            QVERIFY2(run.waitForReadyRead(patient_ms), run.readAllStandardError().constData());
        QCOMPARE(run.readLine().trimmed(), "ready");
    }
    // Written out at once: a QProcess writes only as its own waits or the event loop let it.
    for (QProcess& run : runs) {
        run.write("go\n");
        QVERIFY(run.waitForBytesWritten(patient_ms));
    }
    // A guard against a hang, not a time to meet: under Wine a run takes about a second for
    // every few recordings.
    for (QProcess& run : runs) {
        QVERIFY(run.waitForFinished(180'000));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    }

    const QStringList names = folder_entries(folder.path());
    QSet<QByteArray> bodies;
    for (const QString& name : names)
        bodies.insert(file_bytes(folder.filePath(name)));
    QCOMPARE(names.size(), 2 * per_run);
    QCOMPARE(bodies.size(), 2 * per_run);
}

void TestSavedFiles::temporary_files_are_known_and_in_use() {
    // A file this run is still writing, old as it may be, is in use: another run leaves it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TestServer server;
    const Recording recording = serve(server, "a", u"s"_s, u"n"_s, m4a("a"));
    FolderFiles first(folder.path());
    MediaFile fetched = first.fetch(test_thread_task(), recording, transfer);
    const QString temporary = QFileInfo(fetched.temporary_path()).fileName();
    QVERIFY2(is_temporary_file_name(temporary), qPrintable(temporary));
    QVERIFY(temporary.startsWith(u".s-n.m4a."_s) && temporary.endsWith(u".tervalo-part"_s));
    const bool marks_kept = temporary_mark_of(fetched.file().handle(), fetched.temporary_path()) ==
                            TemporaryMark::carried;
#ifndef Q_OS_WIN
    // Windows lets no other handle write to it, nor give it another time: its sharing alone
    // keeps it from the clean-up, old or not.
    QVERIFY(age_file(fetched.temporary_path(), 48h));
#endif

    FolderFiles second(folder.path());
    QCOMPARE(folder_entries(folder.path()), QStringList{temporary});
    const QString path = first.place(recording, fetched);
    QCOMPARE(path, folder.filePath(u"s-n.m4a"_s));
    if (!marks_kept)
        QSKIP("the temporary folder's file system keeps no marks");
    // Its own name given, the file is no temporary file any more.
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(temporary_mark_of(saved.handle(), path), TemporaryMark::missing);
}

void TestSavedFiles::left_over_temporary_files_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry"); // "file", "folder", or "link" to a file elsewhere
    QTest::addColumn<bool>("marked");   // the file carries the temporary files' mark
    QTest::addColumn<bool>("old");      // last written two days ago
    QTest::addColumn<QString>("lock");  // held by another process (lock_driver), if at all
    QTest::addColumn<bool>("removed");

    const QString name = u".s-n.m4a.AbC123.tervalo-part"_s;
    const QString file = u"file"_s;
    QTest::newRow("marked, two days old") << name << file << true << true << QString() << true;
    QTest::newRow("in capitals") << u".s-n.m4a.AbC123.TERVALO-PART"_s << file << true << true
                                 << QString() << true;
    QTest::newRow("fresh") << name << file << true << false << QString() << false;
    // Another program's file, or a recording that took such a name before names were kept
    // from it.
    QTest::newRow("without the mark") << name << file << false << true << QString() << false;
    QTest::newRow("held with flock") << name << file << true << true << u"flock"_s << false;
    QTest::newRow("a byte of it held with lockf")
        << name << file << true << true << u"lockf"_s << false;
    QTest::newRow("held with an fcntl read lock")
        << name << file << true << true << u"fcntl"_s << false;
    QTest::newRow("no dot first") << u"s-n.m4a.AbC123.tervalo-part"_s << file << true << true
                                  << QString() << false;
    QTest::newRow("more after the ending")
        << u".s-n.m4a.AbC123.tervalo-part.m4a"_s << file << true << true << QString() << false;
    QTest::newRow("five letters") << u".s-n.m4a.AbC12.tervalo-part"_s << file << true << true
                                  << QString() << false;
    QTest::newRow("a link to a marked file elsewhere")
        << name << u"link"_s << true << true << QString() << false;
    QTest::newRow("a folder") << name << u"folder"_s << false << true << QString() << false;
}

void TestSavedFiles::left_over_temporary_files() {
#ifndef Q_OS_UNIX
    QSKIP("makes links and locks the POSIX way");
#else
    QFETCH(QString, name);
    QFETCH(QString, entry);
    QFETCH(bool, marked);
    QFETCH(bool, old);
    QFETCH(QString, lock);
    QFETCH(bool, removed);

    QTemporaryDir folder;
    QTemporaryDir outside;
    QVERIFY(folder.isValid() && outside.isValid());
    const QString path = folder.filePath(name);
    const QString file = entry == u"link"_s ? outside.filePath(u"theirs"_s) : path;
    if (entry == u"folder"_s) {
        QVERIFY(QDir(folder.path()).mkdir(name));
    } else {
        QVERIFY(write_file(file, "left"));
        if (marked && !mark_as_temporary(file))
            QSKIP("the temporary folder's file system keeps no marks");
        if (old)
            QVERIFY(age_file(file, 48h));
        if (entry == u"link"_s)
            QVERIFY(QFile::link(file, path));
    }
    QProcess holder;
    if (!lock.isEmpty()) {
        holder.start(QStringLiteral(LOCK_DRIVER), {lock, path});
        QVERIFY2(holder.waitForReadyRead(patient_ms), holder.readAllStandardError().constData());
        QCOMPARE(holder.readLine().trimmed(), "locked");
    }

    const FolderFiles files(folder.path());

    QCOMPARE(folder_entries(folder.path()), removed ? QStringList() : QStringList{name});
    QCOMPARE(folder_entries(outside.path()),
             entry == u"link"_s ? QStringList{u"theirs"_s} : QStringList());
    if (holder.state() != QProcess::NotRunning) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(patient_ms));
    }
#endif
}

void TestSavedFiles::left_overs_on_a_drive_without_marks() {
    // FAT keeps no marks: there the name alone tells a temporary file, as no recording takes
    // such a name; age and locks still count.
#ifndef Q_OS_UNIX
    QSKIP("locks the POSIX way");
#else
    const TestMount drive(FileSystem::vfat);
    TERVALO_REQUIRE_MOUNT(drive);
    const QDir folder(drive.folder());
    const QStringList names{u".s-n.m4a.AbC123.tervalo-part"_s, u".s-n.m4a.Fresh1.tervalo-part"_s,
                            u".s-n.m4a.Locked.tervalo-part"_s};
    for (const QString& name : names)
        QVERIFY(write_file(folder.filePath(name), "left"));
    QVERIFY(!mark_as_temporary(folder.filePath(names[0])));
    QVERIFY(age_file(folder.filePath(names[0]), 48h) && age_file(folder.filePath(names[2]), 48h));
    QProcess holder;
    holder.start(QStringLiteral(LOCK_DRIVER), {u"lockf"_s, folder.filePath(names[2])});
    QVERIFY2(holder.waitForReadyRead(patient_ms), holder.readAllStandardError().constData());
    QCOMPARE(holder.readLine().trimmed(), "locked");

    const FolderFiles files(folder.path());

    QCOMPARE(folder_entries(folder.path()), names.sliced(1));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(patient_ms));
#endif
}

void TestSavedFiles::a_later_run_data() {
    // What the folder holds at "晴天-小雨.m4a" before the second run saves recording "b":
    // "a" or "b" saved by a first run (with their marks), or a file without a mark.
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QStringList>("expected"); // "<name>=<body>"; B is b's body, A a's

    QTest::newRow("a different recording: kept, the new one numbered")
        << u"a"_s << QStringList{u"晴天-小雨 (2).m4a=B"_s, u"晴天-小雨.m4a=A"_s};
    QTest::newRow("the same recording: replaced") << u"b"_s << QStringList{u"晴天-小雨.m4a=B"_s};
    QTest::newRow("the same share page, a newly signed media address: replaced")
        << u"b, signed before"_s << QStringList{u"晴天-小雨.m4a=B"_s};
    QTest::newRow("no mark, the same bytes: replaced")
        << u"unmarked B"_s << QStringList{u"晴天-小雨.m4a=B"_s};
    QTest::newRow("no mark, other bytes: kept, the new one numbered")
        << u"unmarked other"_s << QStringList{u"晴天-小雨 (2).m4a=B"_s, u"晴天-小雨.m4a=other"_s};
}

void TestSavedFiles::a_later_run() {
    QFETCH(QString, earlier);
    QFETCH(QStringList, expected);

    TestServer server;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString name = folder.filePath(u"晴天-小雨.m4a"_s);
    // Bodies that show in the listing: A and B stand for a's and b's.
    const auto shown = [](QStringList files) {
        for (QString& file : files)
            file.replace(QString::fromLatin1(m4a("a")), u"A"_s)
                .replace(QString::fromLatin1(m4a("b")), u"B"_s);
        return files;
    };
    if (earlier == u"unmarked B"_s) {
        QVERIFY(write_file(name, m4a("b")));
    } else if (earlier == u"unmarked other"_s) {
        QVERIFY(write_file(name, "other"));
    } else {
        const QByteArray id = earlier.first(1).toLatin1();
        const QByteArray signature = earlier.contains(u"signed"_s) ? "?sign=1" : "?sign=2";
        const Recording first = serve(server, id, u"晴天"_s, u"小雨"_s, m4a(id), signature);
        FolderFiles first_run(folder.path());
        QCOMPARE(first_run.save(test_thread_task(), first, transfer), name);
    }

    const Recording second = serve(server, "b", u"晴天"_s, u"小雨"_s, m4a("b"), "?sign=2");
    FolderFiles second_run(folder.path());
    second_run.save(test_thread_task(), second, transfer);
    QCOMPARE(shown(files_and_bodies(folder.path())), expected);
}

void TestSavedFiles::fetched_together_placed_in_order() {
    // Several fetched at once and placed in their order name their files as one after another
    // would: a, b (a different recording of a's name), a again, and a failed one between.
    TestServer server;
    const Recording a = serve(server, "a", u"s"_s, u"n"_s, m4a("a"));
    const Recording b = serve(server, "b", u"s"_s, u"n"_s, m4a("b"));
    Recording gone = a;
    gone.address = server.url("/rec/gone.m4a");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FolderFiles files(folder.path());

    MediaFile first = files.fetch(test_thread_task(), a, transfer);
    MediaFile second = files.fetch(test_thread_task(), b, transfer);
    QCOMPARE(failure_kind([&] { files.fetch(test_thread_task(), gone, transfer); }),
             FailureKind::media_status);
    MediaFile third = files.fetch(test_thread_task(), a, transfer);
    QCOMPARE(folder_entries(folder.path()).size(), 3); // three temporary files, nothing named
    QCOMPARE(files.place(a, first), folder.filePath(u"s-n.m4a"_s));
    QCOMPARE(files.place(b, second), folder.filePath(u"s-n (2).m4a"_s));
    QCOMPARE(files.place(a, third), folder.filePath(u"s-n.m4a"_s));
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"s-n (2).m4a"_s, u"s-n.m4a"_s}));
    {
        // Fetched and never placed: its temporary file goes with it.
        const MediaFile dropped = files.fetch(test_thread_task(), b, transfer);
    }
    QCOMPARE(folder_entries(folder.path()), (QStringList{u"s-n (2).m4a"_s, u"s-n.m4a"_s}));
}

void TestSavedFiles::many_recordings_of_one_name() {
    TestServer server;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    constexpr int count = 120;
    QList<Recording> recordings;
    for (int k = 0; k < count; ++k)
        recordings.append(
            serve(server, QByteArray::number(k), u"s"_s, u"n"_s, m4a(QByteArray::number(k))));
    // A folder of another program at the seventh name, kept and numbered around.
    QVERIFY(QDir(folder.path()).mkpath(u"s-n (7).m4a"_s));

    for (int run = 1; run <= 2; ++run) {
        FolderFiles files(folder.path());
        for (int k = 0; k < count; ++k) {
            const int copy = k + 1 < 7 ? k + 1 : k + 2;
            QCOMPARE(files.save(test_thread_task(), recordings[k], transfer),
                     media_file_path(folder.path(), recordings[k], copy, files.rules()));
        }
        // The second run replaces each recording's own file and adds none.
        QCOMPARE(folder_entries(folder.path()).size(), count + 1);
    }
}

void TestSavedFiles::marks_go_with_the_file() {
    TestServer server;
    const Recording recording = serve(server, "a", u"s"_s, u"n"_s, m4a("a"), "?sign=x");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FolderFiles files(folder.path());
    const QString path = files.save(test_thread_task(), recording, transfer);
    // Where the file system keeps no marks, nothing stands in for one either.
    QCOMPARE(folder_entries(folder.path()), QStringList{QFileInfo(path).fileName()});

    const auto mark = read_origin_mark(path);
    if (!mark)
        QSKIP("the temporary folder's file system keeps no extended attributes");
    QCOMPARE(*mark,
             (OriginMark{.media_url = recording.address, .page_url = server.url("/play?s=a")}));
#ifdef Q_OS_LINUX
    // Under the names that file managers and browsers use.
    QByteArray value(1000, '\0');
    const auto size = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url",
                                 value.data(), size_t(value.size()));
    QCOMPARE(value.first(qMax<qsizetype>(size, 0)), recording.address.toUtf8());
    const auto page_size = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.referrer.url",
                                      value.data(), size_t(value.size()));
    QCOMPARE(value.first(qMax<qsizetype>(page_size, 0)), server.url("/play?s=a").toUtf8());
#endif
    // A link to a marked file has no mark of its own.
    const QString link = folder.filePath(u"link"_s);
    QVERIFY(QFile::link(path, link));
    QCOMPARE(read_origin_mark(link), std::nullopt);
}

void TestSavedFiles::a_folder_past_260_characters() {
    // Windows' old limit on a whole path: a folder deep in a user's music stays usable, for the
    // file, its mark and its numbered copies.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    QString folder = top.path();
    while (folder.size() <= 300)
        folder += u"/一个很长的文件夹名字_a_long_folder_name_for_a_deep_music_library"_s;
    QVERIFY(QDir().mkpath(folder));
    TestServer server;
    const Recording first = serve(server, "a", u"晴天"_s, u"小雨"_s, m4a("a"));
    const Recording second = serve(server, "b", u"晴天"_s, u"小雨"_s, m4a("b"));

    FolderFiles files(folder);
    const QString first_path = files.save(test_thread_task(), first, transfer);
    const QString second_path = files.save(test_thread_task(), second, transfer);
    // The same recording again replaces its own file.
    QCOMPARE(files.save(test_thread_task(), first, transfer), first_path);

    QCOMPARE(QFileInfo(first_path).fileName(), u"晴天-小雨.m4a"_s);
    QCOMPARE(QFileInfo(second_path).fileName(), u"晴天-小雨 (2).m4a"_s);
    QVERIFY(first_path.size() > 260);
    QCOMPARE(files_and_bodies(folder),
             (QStringList{u"晴天-小雨 (2).m4a="_s + QString::fromLatin1(m4a("b")),
                          u"晴天-小雨.m4a="_s + QString::fromLatin1(m4a("a"))}));
    if (const auto mark = read_origin_mark(second_path))
        QCOMPARE(mark->media_url, second.address);
}

void TestSavedFiles::saved_copy_finds_the_same_recording() {
    TestServer server;
    const Recording a = serve(server, "a", u"s"_s, u"n"_s, m4a("a"));
    const Recording b = serve(server, "b", u"s"_s, u"n"_s, m4a("b"));
    const Recording c = serve(server, "c", u"s"_s, u"n"_s, m4a("c"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    {
        FolderFiles files(folder.path());
        files.save(test_thread_task(), a, transfer);
        files.save(test_thread_task(), b, transfer);
    }
    if (!read_origin_mark(folder.filePath(u"s-n.m4a"_s)))
        QSKIP("the temporary folder's file system keeps no extended attributes");

    FolderFiles files(folder.path());
    QCOMPARE(files.saved_copy(b), folder.filePath(u"s-n (2).m4a"_s));
    QCOMPARE(files.saved_copy(a), folder.filePath(u"s-n.m4a"_s));
    QCOMPARE(files.saved_copy(c), std::nullopt);
    // A file without a mark cannot be told before its body is fetched.
    QVERIFY(write_file(folder.filePath(u"t-n.m4a"_s), m4a("t")));
    QCOMPARE(files.saved_copy(serve(server, "t", u"t"_s, u"n"_s, m4a("t"))), std::nullopt);
    // What saved_copy learnt, place() uses: c takes the first free name.
    QCOMPARE(files.save(test_thread_task(), c, transfer), folder.filePath(u"s-n (3).m4a"_s));
}

void TestSavedFiles::the_same_share_id_elsewhere_is_another_recording_data() {
    QTest::addColumn<bool>("later_run"); // the second recording is saved by another run

    QTest::newRow("in one run") << false;
    QTest::newRow("in a later run") << true;
}

void TestSavedFiles::the_same_share_id_elsewhere_is_another_recording() {
    QFETCH(bool, later_run);

    // Two ports are two origins, as two services are: the same share id, song and nickname.
    TestServer service;
    TestServer elsewhere;
    const Recording recording = serve(service, "x", u"victim"_s, u"n"_s, m4a("victim"));
    const Recording impostor = serve(elsewhere, "x", u"victim"_s, u"n"_s, m4a("impostor"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString name = folder.filePath(u"victim-n.m4a"_s);
    std::optional<FolderFiles> files(std::in_place, folder.path());
    QCOMPARE(files->save(test_thread_task(), recording, transfer), name);
    if (later_run) {
        if (!read_origin_mark(name))
            QSKIP("the temporary folder's file system keeps no extended attributes");
        files.emplace(folder.path());
    }

    QCOMPARE(files->save(test_thread_task(), impostor, transfer),
             folder.filePath(u"victim-n (2).m4a"_s));
    QCOMPARE(files_and_bodies(folder.path()),
             (QStringList{u"victim-n (2).m4a="_s + QString::fromLatin1(m4a("impostor")),
                          u"victim-n.m4a="_s + QString::fromLatin1(m4a("victim"))}));
    // The same page of the same service is still the same recording.
    QCOMPARE(files->save(test_thread_task(), recording, transfer), name);
    QCOMPARE(folder_entries(folder.path()).size(), 2);
}

void TestSavedFiles::marks_keep_no_credentials() {
    TestServer server;
    const QString base = u"http://user:s3cret@127.0.0.1:%1"_s.arg(server.port());
    server.serve("/rec/a.m4a", {.content_type = "audio/mp4", .body = m4a("a")});
    server.serve("/play?s=a", {.content_type = "text/html; charset=utf-8",
                               .body = song_page_html(base + u"/rec/a.m4a"_s, {}, u"s"_s, u"n"_s)});
    const Recording recording = read_recording(test_thread_task(), base + u"/play?s=a"_s, transfer);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FolderFiles files(folder.path());

    const auto mark = read_origin_mark(files.save(test_thread_task(), recording, transfer));
    if (!mark)
        QSKIP("the temporary folder's file system keeps no extended attributes");
    QCOMPARE(*mark, (OriginMark{.media_url = server.url("/rec/a.m4a"),
                                .page_url = server.url("/play?s=a")}));
}

void TestSavedFiles::mark_formats() {
    const OriginMark mark{.media_url = u"http://a/x.m4a"_s, .page_url = u"https://k/play?s=晴"_s};
    // What Python's plistlib writes for the same two strings, as macOS reads it.
    QCOMPARE(where_froms_plist(mark).toHex(),
             "62706c6973743030a201025e687474703a2f2f612f782e6d34616f101200680074007400700073003a00"
             "2f002f006b002f0070006c00610079003f0073003d6674080b1a000000000000010100000000000000"
             "0300000000000000000000000000000041");
    const OriginMark long_mark{.media_url = u"https://cdn/"_s + QString(300, u'a'),
                               .page_url = u"https://k/"_s + QString(70'000, u'歌')};
    for (const OriginMark& one : {mark, long_mark}) {
        QCOMPARE(origin_from_where_froms(where_froms_plist(one)), one);
        QCOMPARE(origin_from_zone_identifier(zone_identifier(one)), one);
    }
    QCOMPARE(zone_identifier(mark), "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://k/play?s="
                                    "\xe6\x99\xb4\r\nHostUrl=http://a/x.m4a\r\n");
    // Whatever another program left there is read as no mark, never out of bounds.
    const QByteArray plist = where_froms_plist(mark);
    for (qsizetype size = 0; size < plist.size(); ++size)
        QCOMPARE(origin_from_where_froms(plist.first(size)), std::nullopt);
    QByteArray bad_offsets = plist;
    bad_offsets[bad_offsets.size() - 1] = char(0xff);
    QCOMPARE(origin_from_where_froms(bad_offsets), std::nullopt);
    QCOMPARE(origin_from_zone_identifier("[ZoneTransfer]\r\nZoneId=3\r\n"), std::nullopt);
}

void TestSavedFiles::plain_folders_keep_the_system_rules() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(file_name_rules_of(folder.path()), native_file_name_rules());
    const TestMount disk(FileSystem::tmpfs_2m);
    TERVALO_REQUIRE_MOUNT(disk);
    QCOMPARE(file_name_rules_of(disk.folder()), native_file_name_rules());
}

void TestSavedFiles::usb_drive_data() {
    QTest::addColumn<FileSystem>("file_system");

    QTest::newRow("exFAT") << FileSystem::exfat;
    QTest::newRow("FAT32") << FileSystem::vfat;
}

void TestSavedFiles::usb_drive() {
    QFETCH(FileSystem, file_system);

    const TestMount drive(file_system);
    TERVALO_REQUIRE_MOUNT(drive);
    QCOMPARE(file_name_rules_of(drive.folder()), FileNameRules::windows);

    TestServer server;
    const QList<Recording> list{
        serve(server, "q", u"Love?Me"_s, u"n"_s, m4a("q")),
        serve(server, "upper", u"Song"_s, u"Nick"_s, m4a("upper")),
        serve(server, "lower", u"song"_s, u"nick"_s, m4a("lower")),
    };
    QStringList expected{u"Love_Me-n.m4a="_s + QString::fromLatin1(m4a("q")),
                         u"Song-Nick.m4a="_s + QString::fromLatin1(m4a("upper")),
                         u"song-nick (2).m4a="_s + QString::fromLatin1(m4a("lower"))};
    expected.sort(Qt::CaseInsensitive);
    // The same list saved twice: the drive keeps no marks, and the bytes tell each file's
    // recording, so the second time adds no copies.
    for (int run = 1; run <= 2; ++run) {
        FolderFiles files(drive.folder());
        for (const Recording& recording : list) {
            const QString path = files.save(test_thread_task(), recording, transfer);
            QCOMPARE(read_origin_mark(path), std::nullopt);
        }
        QStringList saved = files_and_bodies(drive.folder());
        saved.sort(Qt::CaseInsensitive);
        QCOMPARE(saved, expected);
    }
}

void TestSavedFiles::casefold_folder() {
    const TestMount disk(FileSystem::ext4_casefold);
    TERVALO_REQUIRE_MOUNT(disk);
    QCOMPARE(file_name_rules_of(disk.folder()), FileNameRules::casefold);

    TestServer server;
    const Recording upper = serve(server, "upper", u"Love?Me"_s, u"Nick"_s, m4a("upper"));
    const Recording lower = serve(server, "lower", u"love?me"_s, u"nick"_s, m4a("lower"));
    FolderFiles files(disk.folder());
    QCOMPARE(files.save(test_thread_task(), upper, transfer),
             disk.folder() + u"/Love?Me-Nick.m4a"_s);
    QCOMPARE(files.save(test_thread_task(), lower, transfer),
             disk.folder() + u"/love?me-nick (2).m4a"_s);
    QCOMPARE(folder_entries(disk.folder()).size(), 2);
}

void TestSavedFiles::temporary_files_in_use_are_removed_at_once() {
#ifdef Q_OS_WIN
    QSKIP("Windows keeps a removed file's name until its last handle closes, which for the files "
          "in use is when the process ends, right after the removal");
#endif
    // One recording fetched and waiting for its name, another still arriving on a worker: both
    // temporary files go at once, while the worker still runs.
    TestServer server;
    const Recording waiting = serve(server, "a", u"s"_s, u"n"_s, m4a("a"));
    const QByteArray body = m4a("arriving");
    server.serve("/rec/slow.m4a",
                 {.content_type = "audio/mp4", .body = body, .behaviour = Behaviour::stall_midway});
    Recording arriving = waiting;
    arriving.address = server.url("/rec/slow.m4a");
    arriving.page_address = server.url("/play?s=slow");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FolderFiles files(folder.path());
    MediaFile fetched = files.fetch(test_thread_task(), waiting, transfer);
    std::optional<FailureKind> worker_failure;
    Workers workers;
    workers.start([&](TaskContext& context) {
        worker_failure = failure_kind([&] { files.fetch(context, arriving, transfer); });
    });
    const auto begun = [&] { return folder_entries(folder.path()).size() == 2; };
    QTRY_VERIFY_WITH_TIMEOUT(begun(), patient_ms);

    std::optional<NewTemporaryFilesRefused> refused(remove_temporary_files_in_use());
    const QStringList left = folder_entries(folder.path());
    // Only the stop ends the worker's transfer, which the server holds half-way.
    workers.stop();
    QVERIFY(workers.wait(QDeadlineTimer(patient_ms)));
    QCOMPARE(left, QStringList());
    QVERIFY(worker_failure.has_value());
    QCOMPARE(folder_entries(folder.path()), QStringList());
    // Nothing new is begun after it, while the refusal holds; once it ends, files are made
    // again, so that no test depends on the order it runs in.
    QCOMPARE(failure_kind([&] { files.fetch(test_thread_task(), waiting, transfer); }),
             FailureKind::cannot_write);
    QCOMPARE(folder_entries(folder.path()), QStringList());
    refused.reset();
    QCOMPARE(failure_kind([&] { files.fetch(test_thread_task(), waiting, transfer); }),
             std::nullopt);
}

TERVALO_TEST_GUILESS_MAIN(TestSavedFiles)
#include "test_saved_files.moc"
