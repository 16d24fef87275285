#include "app/services.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// A recording's body that differs at every byte from its neighbours, so a mix-up or a cut shows.
QByteArray media_body(int seed, qsizetype size) {
    QByteArray body(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char((i * 31 + seed * 7) % 251);
    return after_id3_tag(body);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ticks of a 10 ms timer on the UI thread while the window's workers run, and the largest gap
// between two: how long the window went without answering its events. The gap is a figure for
// the log (bench_responsiveness holds it to a goal), as a busy machine lengthens it too.
class Ticks {
public:
    explicit Ticks(const MainWindow& window) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &window] {
            largest_gap_ = std::max(largest_gap_, clock_.restart());
            if (running_workers(window) > 0)
                ++while_working_;
        });
        clock_.start();
        timer_.start(10);
    }
    int while_working() const { return while_working_; }
    qint64 largest_gap_ms() const { return largest_gap_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 largest_gap_ = 0;
    int while_working_ = 0;
};

} // namespace

class TestConcurrency : public QObject {
    Q_OBJECT

    TestServer server_;

private slots:
    void initTestCase() { prepare_window_tests(); }

    void downloads_and_imports_at_once_keep_the_window_responsive() {
        WindowUnderTest ui(server_.base());
        MainWindow& window = *ui.window;

        QList<QByteArray> bodies;
        for (int i = 0; i < 8; ++i) {
            const QByteArray id = "single" + QByteArray::number(i);
            bodies.append(media_body(i, 3'000'000 + i));
            server_.serve("/media/" + id, {.body = bodies.last()});
            server_.serve("/play?s=" + id,
                          {.body = song_page_html(server_.url("/media/" + id), {}, u"song"_s,
                                                  QString::fromLatin1(id))});
        }
        QList<QStringList> imported(2);
        for (int home = 0; home < 2; ++home) {
            QStringList ids;
            for (int i = 0; i < 8; ++i) {
                const QString id = u"h%1s%2"_s.arg(home).arg(i);
                ids.append(id);
                imported[home].append(id + u"-nick"_s);
                server_.serve("/play?s=" + id.toUtf8(),
                              {.body = song_page_html(u"https://m/"_s + id, {}, id, u"nick"_s)});
            }
            server_.serve("/home/" + QByteArray::number(home), {.body = home_page_html(ids)});
        }

        for (int i = 0; i < 8; ++i) {
            window.input_url->setPlainText(server_.url("/play?s=single" + QByteArray::number(i)));
            QTest::mouseClick(window.start_button, Qt::LeftButton);
        }
        for (int home = 0; home < 2; ++home) {
            window.input_user_url->setPlainText(server_.url("/home/" + QByteArray::number(home)));
            QTest::mouseClick(window.start_user_button, Qt::LeftButton);
        }
        QVERIFY(running_workers(window) > 0);
        const Ticks ticks(window); // from here on only the workers and their results load the UI
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(window), std::size_t(0), patient_ms);
        qInfo("%d UI timer ticks while the workers ran; the largest gap between two: %lld ms",
              ticks.while_working(), ticks.largest_gap_ms());
        QVERIFY2(ticks.while_working() > 0, "the UI thread stopped answering");

        QCOMPARE(ui.dialogs.choosers, 8);
        QCOMPARE(ui.dialogs.boxes.size(), 8);
        QStringList expected_files;
        for (int i = 0; i < 8; ++i) {
            const QString name = u"song-single%1.m4a"_s.arg(i);
            expected_files.append(name);
            QCOMPARE(read_file(ui.folder.filePath(name)), bodies[i]);
        }
        QCOMPARE(ui.folder_entries(), expected_files);

        // Every row has a number of its own, and each home page's rows keep its order.
        const QList<ListRow>& rows = window.list->rows();
        QCOMPARE(rows.size(), 16);
        QList<int> numbers;
        QList<QStringList> arrived(2);
        for (const ListRow& row : rows) {
            numbers.append(row.number);
            const QString name = recording_name(row.recording);
            arrived[name.startsWith(u"h1") ? 1 : 0].append(name);
        }
        for (int n = 1; n <= 16; ++n)
            QCOMPARE(numbers[n - 1], n);
        QCOMPARE(arrived, imported);
    }

    void closing_mid_batch_ends_the_process_promptly() {
        QTemporaryDir folder;
        const QByteArray first = media_body(1, 200'000);
        const QByteArray second = media_body(2, 300'000);
        server_.serve("/batch/1", {.body = first});
        server_.serve("/batch/2", {.body = second});
        // Only the stop can end this one: the driver's limits wait for it for ten minutes.
        server_.serve("/batch/3", {.behaviour = Behaviour::stall});

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        qint64 closing_at = -1;
        qint64 ended_at = -1;
        connect(&program, &QProcess::readyReadStandardOutput, this, [&] {
            if (program.readAll().contains("closing"))
                closing_at = clock.elapsed();
        });
        connect(&program, &QProcess::finished, this, [&] { ended_at = clock.elapsed(); });
        clock.start();
        program.start(QStringLiteral(BATCH_CLOSE_DRIVER),
                      {folder.path(), u"3"_s, server_.url("/batch/1"), server_.url("/batch/2"),
                       server_.url("/batch/3"), server_.url("/batch/4")});
        // A process that waited for the transfer would not end within the wait.
        QTRY_VERIFY_WITH_TIMEOUT(ended_at >= 0, patient_ms);

        QVERIFY2(closing_at >= 0, "the window was never closed");
        qInfo("the process ended %lld ms after its window closed", ended_at - closing_at);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        const QStringList entries =
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(entries, (QStringList{u"row1-nick.m4a"_s, u"row2-nick.m4a"_s}));
        QCOMPARE(read_file(folder.filePath(u"row1-nick.m4a"_s)), first);
        QCOMPARE(read_file(folder.filePath(u"row2-nick.m4a"_s)), second);
        // The rows after it may have been fetched beside it, three at once: none left a file,
        // a temporary one included.
    }
};

TERVALO_TEST_MAIN(TestConcurrency)
#include "test_concurrency.moc"
