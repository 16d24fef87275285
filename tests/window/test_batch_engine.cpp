// The window's batch on the engine that tervalo-cli saves with: several rows at once, told in
// the rows' order, and the same list saved the same way by both.
#include "app/services.h"
#include "cli_run.h"
#include "engine/failure_policy.h"
#include "files.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

RowState state_of(const MainWindow& window, int row) {
    return RowState(window.list->index(row, 0).data(row_state_role).toInt());
}

// A row's state as it changed.
struct Change {
    int row;
    RowState state;
    bool operator==(const Change&) const = default;
};

} // namespace

Q_DECLARE_METATYPE(Change)

namespace QTest {
template <> char* toString(const Change& change) {
    return qstrdup(QByteArray::number(change.row) + ':' + QByteArray::number(int(change.state)));
}
} // namespace QTest

class TestBatchEngine : public QObject {
    Q_OBJECT

    TestServer server_;
    std::unique_ptr<WindowUnderTest> ui_;
    MainWindow* window_ = nullptr;
    // What the status line was told, in the order told, from whichever thread.
    std::mutex statuses_mutex_;
    QStringList statuses_;
    // Each row's state as it changed, but to none.
    QList<Change> changes_;
    // Share ids of each test's own: the server counts the hits of all.
    int test_ = 0;

    // The media of row `row` (from 1) of this test's rows.
    QByteArray media_of(int row) const { return u"/rec/t%1r%2.m4a"_s.arg(test_).arg(row).toUtf8(); }

    // Serves the song page of share id `id` for `song`, whose media at "/rec/<id>.m4a" answers
    // with `media`.
    QString serve(const QString& id, const QString& song, const Response& media) {
        const QByteArray path = "/rec/" + id.toUtf8() + ".m4a";
        server_.serve(path, media);
        const QByteArray page = "/play?s=" + id.toUtf8();
        server_.serve(page, {.content_type = "text/html; charset=utf-8",
                             .body = song_page_html(server_.url(path), {}, song, nick)});
        return server_.url(page);
    }

    void note_change(int row) {
        const RowState state = state_of(*window_, row);
        const auto last = std::find_if(changes_.crbegin(), changes_.crend(),
                                       [row](const Change& change) { return change.row == row; });
        if (state != RowState::none && (last == changes_.crend() || last->state != state))
            changes_.append({row, state});
    }

    QStringList statuses() {
        const std::lock_guard lock(statuses_mutex_);
        return statuses_;
    }

    // Rows of 1, 2, 3 ... whose media answers at once, unless `media` says otherwise, or once
    // `released` for the first row and the rows that `media` gives.
    void add_rows(int count, const std::shared_ptr<std::atomic<bool>>& released,
                  const QMap<int, Response>& media = {}) {
        for (int k = 1; k <= count; ++k) {
            Response response = media.value(k, audio(m4a(quint32(k))));
            if (k == 1 || media.contains(k))
                response.held_until = released;
            ui_->add_from_link(serve(u"t%1r%2"_s.arg(test_).arg(k), u"歌%1"_s.arg(k), response));
        }
    }

    void run_three_at_once() {
        window_->settings.batch.jobs = 3;
        QTest::mouseClick(window_->download_all_button, Qt::LeftButton);
    }

    void wait_for_workers() {
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(*window_), std::size_t(0), patient_ms);
    }

private slots:
    void initTestCase() { prepare_window_tests(); }

    void init() {
        ui_ = std::make_unique<WindowUnderTest>(server_.base());
        window_ = ui_->window.get();
        ++test_;
        {
            const std::lock_guard lock(statuses_mutex_);
            statuses_.clear();
        }
        changes_.clear();
        window_->services.set_status = [this,
                                        shown = window_->services.set_status](const QString& text) {
            {
                const std::lock_guard lock(statuses_mutex_);
                statuses_.append(text);
            }
            shown(text);
        };
        connect(window_->list, &QAbstractItemModel::dataChanged, window_->list,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    for (int row = from.row(); row <= to.row(); ++row)
                        note_change(row);
                });
    }

    void cleanup() {
        QVERIFY(stop_workers(*window_, std::chrono::milliseconds(patient_ms)));
        ui_.reset();
    }

    // The rows after a slow first row are fetched beside it, yet nothing of them shows before
    // it has ended: the status line counts, and the rows are marked, one row after another.
    void later_rows_wait_for_the_first_to_be_told() {
        const auto released = std::make_shared<std::atomic<bool>>(false);
        add_rows(4, released);
        run_three_at_once();

        QTRY_COMPARE_WITH_TIMEOUT(server_.hits(media_of(2)), 1, patient_ms);
        QTRY_COMPARE_WITH_TIMEOUT(server_.hits(media_of(3)), 1, patient_ms);
        QTRY_COMPARE_WITH_TIMEOUT(changes_, (QList<Change>{{0, RowState::saving}}), patient_ms);
        QCOMPARE(statuses(), QStringList{u"状态：下载中：(1/4)"_s});
        *released = true;
        wait_for_workers();

        QCOMPARE(statuses(), (QStringList{u"状态：下载中：(1/4)"_s, u"状态：下载中：(2/4)"_s,
                                          u"状态：下载中：(3/4)"_s, u"状态：下载中：(4/4)"_s,
                                          u"状态：下载完成"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(changes_.size(), 8, patient_ms);
        QCOMPARE(changes_, (QList<Change>{{0, RowState::saving},
                                          {0, RowState::saved},
                                          {1, RowState::saving},
                                          {1, RowState::saved},
                                          {2, RowState::saving},
                                          {2, RowState::saved},
                                          {3, RowState::saving},
                                          {3, RowState::saved}}));
        QCOMPARE(ui_->folder_entries(), (QStringList{u"歌1-小雨.m4a"_s, u"歌2-小雨.m4a"_s,
                                                     u"歌3-小雨.m4a"_s, u"歌4-小雨.m4a"_s}));
        for (int k = 1; k <= 4; ++k)
            QVERIFY(file_bytes(ui_->folder.filePath(u"歌%1-小雨.m4a"_s.arg(k))) == m4a(quint32(k)));
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->text(), u"已保存 4 首"_s, patient_ms);
    }

    // A run that ends at a row leaves no file of the rows after it, though they were fetched
    // whole beside it: by a failure that ends the run, or by a stop.
    void rows_after_the_end_leave_no_file_data() {
        QTest::addColumn<bool>("stopped"); // else row 2 cannot reach its media
        QTest::newRow("the network failing at row 2") << false;
        QTest::newRow("a stop at row 1") << true;
    }
    void rows_after_the_end_leave_no_file() {
        QFETCH(bool, stopped);

        const auto released = std::make_shared<std::atomic<bool>>(false);
        QMap<int, Response> media;
        if (!stopped)
            media.insert(2, {.behaviour = Behaviour::close_before_headers});
        add_rows(4, released, media);
        run_three_at_once();
        QTRY_COMPARE_WITH_TIMEOUT(server_.hits(media_of(3)), 1, patient_ms);
        QTRY_COMPARE_WITH_TIMEOUT(server_.hits(media_of(2)), 1, patient_ms);
        if (stopped) {
            window_->tk1->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window_->tk1.get()));
            window_->tree->setFocus();
            QTest::keyClick(window_->tree, Qt::Key_Escape);
        } else {
            *released = true;
        }
        wait_for_workers();
        *released = true;

        if (stopped) {
            QCOMPARE(ui_->folder_entries(), QStringList());
            for (int row = 0; row < 4; ++row)
                QCOMPARE(state_of(*window_, row), RowState::not_fetched);
            QCOMPARE(statuses(), QStringList{u"状态：下载中：(1/4)"_s});
            QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->toolTip(),
                                      u"已停止：已保存 0 首，4 首未下载"_s, patient_ms);
            return;
        }
        QCOMPARE(ui_->folder_entries(), QStringList{u"歌1-小雨.m4a"_s});
        QCOMPARE(statuses(), (QStringList{u"状态：下载中：(1/4)"_s, u"状态：下载中：(2/4)"_s}));
        QCOMPARE(state_of(*window_, 0), RowState::saved);
        QCOMPARE(state_of(*window_, 1), RowState::failed);
        QCOMPARE(state_of(*window_, 2), RowState::none);
        QCOMPARE(state_of(*window_, 3), RowState::none);
        QTRY_COMPARE_WITH_TIMEOUT(
            window_->activity_label->toolTip(),
            u"第 2/4 首下载失败：无法连接录音地址，请检查网络。后面的 2 首没有下载"_s, patient_ms);
    }

    // One list of links, saved by the window's batch with tervalo-cli's failure policy and by
    // `tervalo-cli get`: the same files under the same names, and the same failures.
    void window_and_cli_save_a_list_alike() {
        const QString id = u"t%1"_s.arg(test_);
        const QStringList links{
            serve(id + u"a"_s, u"晴天"_s, audio(m4a(1))),
            // Expired: the media address answers 404.
            serve(id + u"b"_s, u"稻香"_s, {.status = 404, .body = "<html>expired</html>"}),
            // The network failing, which ends a run of the window's own policy.
            serve(id + u"c"_s, u"七里香"_s, {.behaviour = Behaviour::close_before_headers}),
            // Another recording of the same name.
            serve(id + u"d"_s, u"晴天"_s, audio(m4a(4))),
            // A page, not a recording.
            serve(id + u"e"_s, u"夜曲"_s,
                  {.content_type = "text/html", .body = "<html><body>not here</body></html>"}),
            serve(id + u"f"_s, u"简单爱"_s, audio(m4a(6))),
        };
        for (const QString& link : links)
            ui_->add_from_link(link);
        window_->settings.batch = {.jobs = 3, .policy = FailurePolicy::each_on_its_own()};
        QTest::mouseClick(window_->download_all_button, Qt::LeftButton);
        wait_for_workers();

        QTemporaryDir cli_folder;
        QVERIFY(cli_folder.isValid());
        QStringList arguments{u"get"_s, u"--json"_s, u"-P"_s, cli_folder.path()};
        const Run run = run_cli(arguments + links);
        EXPECT_EXIT(run, 1);

        QCOMPARE(folder_entries(cli_folder.path()),
                 (QStringList{u"晴天-小雨 (2).m4a"_s, u"晴天-小雨.m4a"_s, u"简单爱-小雨.m4a"_s}));
        QCOMPARE(ui_->folder_entries(), folder_entries(cli_folder.path()));
        for (const QString& name : folder_entries(cli_folder.path()))
            QVERIFY2(file_bytes(ui_->folder.filePath(name)) ==
                         file_bytes(QDir(cli_folder.path()).filePath(name)),
                     qPrintable(name));
        QVERIFY(file_bytes(ui_->folder.filePath(u"晴天-小雨 (2).m4a"_s)) == m4a(4));

        // The failures by row, as the CLI names their kinds and both tell their sentences.
        QMap<int, std::pair<QString, QString>> cli_failures;
        for (const QJsonObject& event : run.events()) {
            if (event[u"event"_s].toString() == u"failed"_s)
                cli_failures.insert(event[u"index"_s].toInt() - 1,
                                    {event[u"kind"_s].toString(), event[u"sentence"_s].toString()});
        }
        QCOMPARE(cli_failures.keys(), (QList<int>{1, 2, 4}));
        QCOMPARE(cli_failures[1].first, u"media_status"_s);
        QCOMPARE(cli_failures[2].first, u"unreachable"_s);
        QCOMPARE(cli_failures[4].first, u"not_recording"_s);
        for (int row = 0; row < links.size(); ++row) {
            const QString tip = window_->list->index(row, 0).data(Qt::ToolTipRole).toString();
            if (cli_failures.contains(row)) {
                QCOMPARE(state_of(*window_, row), RowState::failed);
                QCOMPARE(tip, u"失败："_s + cli_failures[row].second);
            } else {
                QCOMPARE(state_of(*window_, row), RowState::saved);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(window_->activity_label->text(), u"已保存 3 首，3 首失败"_s,
                                  patient_ms);
    }
};

TERVALO_TEST_MAIN(TestBatchEngine)
#include "test_batch_engine.moc"
