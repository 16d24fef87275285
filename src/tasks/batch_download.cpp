#include "tasks/batch_download.h"

#include "downloads/saved_files.h"
#include "tasks/status_texts.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// An expired link answers with an error status or an error page: that row is lost, the others
// are not. The network or the disk failing would fail every row after it too.
bool skips_the_row(const Failure& failure) {
    return failure.kind == FailureKind::media_status || failure.kind == FailureKind::not_recording;
}

// Ends a run's rows on a thread of its own, one after another: row k's file is synced and named
// while the task fetches row k+1, which would otherwise wait for the disk. What the user sees of
// a row begins only once the row before it has ended, so that the status line and the rows'
// marks come as one row after another gives them.
class RowEnds {
public:
    RowEnds()
        : thread_([this] { run(); }) {}
    RowEnds(const RowEnds&) = delete;
    RowEnds& operator=(const RowEnds&) = delete;
    // Runs the end handed in, if it has not run yet, and ends the thread.
    ~RowEnds() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Runs `begin` once the end handed in has run: at once when it has, else on the thread just
    // after it, so that what either shows comes in that order.
    void begin(std::function<void()> begin) {
        const std::lock_guard lock(mutex_);
        if (end_)
            begin_ = std::move(begin);
        else
            begin();
    }

    // Hands a row's end to the thread, once the one before has run.
    void end(std::function<void()> end) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !end_; });
        end_ = std::move(end);
        changed_.notify_all();
    }

    // Waits until the end handed in, and the begin that waited for it, have run.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !end_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return end_ || closing_; });
            if (!end_)
                return;
            // Only this thread changes end_ while it is set.
            lock.unlock();
            end_();
            lock.lock();
            end_ = {};
            if (begin_)
                std::exchange(begin_, {})();
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> end_;   // handed in and not yet run
    std::function<void()> begin_; // waiting for end_
    bool closing_ = false;
    std::thread thread_;
};

} // namespace

std::optional<QString> batch_folder(const WindowServices& window, const QList<ListRow>& rows) {
    if (rows.isEmpty()) {
        window.show_info(u"错误操作"_s, u"下载列表为空"_s);
        return std::nullopt;
    }
    const QString folder = window.choose_folder();
    if (folder.isEmpty()) {
        window.set_status(status_text::finished);
        return std::nullopt;
    }
    return folder;
}

void download_all(const WindowServices& window, TaskReport& report, TaskContext& context,
                  const QList<ListRow>& rows, const QString& folder,
                  const TransferSettings& settings, const MarkRow& mark_row) {
    const StopToken& stop = context.stop();
    const auto mark = [&](const ListRow& row, RowMark mark) {
        mark.folder = folder;
        window.post_to_ui([mark_row, number = row.number, mark] { mark_row(number, mark); });
    };
    // What an earlier run said of these rows no longer holds.
    for (const ListRow& row : rows)
        mark(row, {});
    FolderFiles files(folder);
    const qsizetype total = rows.size();
    qsizetype saved = 0;
    qsizetype failed = 0;
    // A stop ends the run before row `k`: it and the rows after it were not fetched, and the
    // files already saved stay.
    const auto stopped_before = [&](qsizetype k) {
        for (qsizetype rest = k; rest <= total; ++rest)
            mark(rows[rest - 1], {.state = RowState::not_fetched});
        report.ended_early(u"已停止：已保存 %1 首，%2 首未下载"_s.arg(saved).arg(total - k + 1) +
                               (failed > 0 ? u"，%1 首失败"_s.arg(failed) : QString()),
                           saved > 0 ? folder : QString());
    };
    // A failure of a row's end that ends the run.
    std::optional<Failure> run_ending;
    // Marks the row failed; false when the failure ends the run.
    const auto row_failed = [&](const ListRow& row, const Failure& failure) {
        mark(row, {.state = RowState::failed, .detail = failure_sentence(failure)});
        if (!skips_the_row(failure))
            return false;
        ++failed;
        return true;
    };
    // The last row whose count and mark are shown: the rows' progress waits for them.
    std::atomic<qsizetype> begun = 0;
    RowEnds ends;
    const auto after_ended = [&] {
        ends.wait();
        if (run_ending)
            throw *run_ending;
    };
    for (qsizetype k = 1; k <= total; ++k) {
        const ListRow& row = rows[k - 1];
        const QString lead = u"第 %1/%2 首"_s.arg(k).arg(total);
        ends.begin([&, k, lead] {
            // Between rows, once the row before has ended, saved or failed.
            if (run_ending || (k > 1 && stop.requested()))
                return;
            window.set_status(status_text::downloading_row(k, total));
            mark(rows[k - 1], {.state = RowState::saving});
            report.set_failure_words(lead + u"下载失败："_s,
                                     k < total ? u"。后面的 %1 首没有下载"_s.arg(total - k)
                                               : QString());
            begun = k;
        });
        const Progress shown = report.transfer_progress(
            lead + u"  "_s, QFileInfo(files.first_path(row.recording)).fileName());
        std::shared_ptr<FetchedMedia> body;
        std::optional<Failure> failure;
        run_task(
            [&] {
                body = std::make_shared<FetchedMedia>(
                    files.fetch_body(context, row.recording, settings,
                                     [&begun, k, shown](qint64 received, qint64 size, qint64 from) {
                                         if (begun >= k)
                                             shown(received, size, from);
                                     }));
            },
            [&](const Failure& fetching) { failure = fetching; });
        after_ended();
        if (begun < k || (failure && failure->kind == FailureKind::stopped)) {
            stopped_before(k);
            return;
        }
        if (failure) {
            if (!row_failed(row, *failure))
                throw *failure;
            continue;
        }
        ends.end([&, k, body] {
            const ListRow& ending = rows[k - 1];
            QString path;
            const bool done = run_task(
                [&] {
                    MediaFile file = body->settle();
                    path = files.place(ending.recording, file);
                },
                [&](const Failure& settling) {
                    if (row_failed(ending, settling))
                        return;
                    run_ending = settling;
                    // The rows after it are not fetched: the transfer of the next one, under
                    // way, ends as a stop ends it, leaving no file.
                    stop.request();
                });
            if (done) {
                ++saved;
                mark(ending, {.state = RowState::saved, .detail = QDir::toNativeSeparators(path)});
            }
        });
    }
    after_ended();
    window.set_status(status_text::finished);
    report.done(failed == 0 ? u"已保存 %1 首"_s.arg(saved)
                            : u"已保存 %1 首，%2 首失败"_s.arg(saved).arg(failed),
                {}, saved > 0 ? folder : QString());
}

} // namespace tervalo
