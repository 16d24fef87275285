#include "cli/save_run.h"

#include "cli/retries.h"
#include "cli/workers.h"
#include "downloads/media.h"
#include "net/progress.h"
#include "net/run_task.h"
#include "pages/share_link.h"
#include "pages/share_page.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// Runs the steps handed in for recordings 0, 1, 2 ... strictly in that order, whatever order
// they come in: each as soon as its own and all before it have come.
class InOrder {
public:
    explicit InOrder(int count)
        : steps_(size_t(count)) {}

    void done(int k, std::function<void()> step) {
        const std::lock_guard lock(mutex_);
        steps_[size_t(k)] = std::move(step);
        for (; next_ < steps_.size() && steps_[next_]; ++next_) {
            steps_[next_]();
            steps_[next_] = {};
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
};

// Waits `seconds`, or less when the worker is asked to stop meanwhile; false then.
bool wait_unless_stopped(int seconds) {
    const QDeadlineTimer deadline(std::chrono::seconds{seconds});
    while (!deadline.hasExpired()) {
        if (asked_to_stop())
            return false;
        QThread::msleep(std::min<qint64>(50, deadline.remainingTime()));
    }
    return !asked_to_stop();
}

// What fetching one recording came to.
struct Fetched {
    QString link;
    Recording recording;
    std::optional<Failure> failure;
};

class SaveRun {
public:
    SaveRun(const Options& options, Output& output, int count,
            const std::function<QString(int k)>& link_of, const QString& staging)
        : options_(options)
        , output_(output)
        , count_(count)
        , link_of_(link_of)
        , staging_(staging)
        , files_(options.folder)
        , in_order_(count) {}

    // Takes the next recording that no worker has taken, until none is left.
    void work() {
        for (int k = next_++; k < count_ && !asked_to_stop(); k = next_++) {
            Fetched fetched = fetch(k);
            in_order_.done(k, [this, k, fetched = std::move(fetched)] { finish(k, fetched); });
        }
    }

    const Tally& tally() const { return tally_; }

private:
    QString staged_path(int k) const { return staging_ + u'/' + QString::number(k); }

    // Reads the recording's page and fetches its body into the staging folder, trying again
    // as --retries allows.
    Fetched fetch(int k) {
        Fetched fetched;
        for (int attempt = 0;; ++attempt) {
            fetched.failure.reset();
            const bool whole = run_task(
                [&] {
                    if (attempt == 0) {
                        fetched.link = share_link(link_of_(k));
                        output_.started(k + 1, fetched.link);
                    }
                    fetched.recording =
                        recording_of(read_song_page(fetched.link, options_.transfer));
                    media_address(fetched.recording, fetched.link);
                    output_.naming(k + 1,
                                   QFileInfo(media_file_path({}, fetched.recording)).fileName());
                    save_media(fetched.recording.address, staged_path(k), options_.transfer,
                               throttled_progress(
                                   [this, k](qint64 received, qint64 total, qint64 elapsed_ms) {
                                       output_.progress(k + 1, received, total, elapsed_ms);
                                   }));
                },
                [&](const Failure& failure) { fetched.failure = failure; });
            if (whole || fetched.link.isEmpty() || attempt >= options_.retries ||
                !worth_retrying(*fetched.failure))
                return fetched;
            const int delay = retry_delay_seconds(attempt + 1);
            output_.retrying(k + 1, *fetched.failure, attempt + 1, delay);
            if (!wait_unless_stopped(delay)) {
                fetched.failure = Failure(FailureKind::stopped, u"stopped: "_s + fetched.link);
                return fetched;
            }
        }
    }

    // In the order of the recordings: names the fetched recording and moves it into the
    // folder, or tells why it failed.
    void finish(int k, const Fetched& fetched) {
        if (!fetched.failure && asked_to_stop()) {
            fail(k, fetched.link, Failure(FailureKind::stopped, u"stopped: "_s + fetched.link));
            return;
        }
        if (fetched.failure) {
            fail(k, fetched.link, *fetched.failure);
            return;
        }
        // The name is the run's only once the file has it.
        RunFileNames with_this_one = files_;
        const QString path = with_this_one.path_for(fetched.recording);
        std::error_code error;
        std::filesystem::rename(QFileInfo(staged_path(k)).filesystemAbsoluteFilePath(),
                                QFileInfo(path).filesystemAbsoluteFilePath(), error);
        if (error) {
            fail(k, fetched.link,
                 Failure(FailureKind::cannot_write, u"cannot write "_s + path + u": "_s +
                                                        QString::fromStdString(error.message())));
            return;
        }
        files_ = with_this_one;
        ++tally_.saved;
        output_.saved(k + 1, path);
    }

    void fail(int k, const QString& link, const Failure& failure) {
        ++tally_.failed;
        output_.failed(k + 1, link, failure);
    }

    const Options& options_;
    Output& output_;
    const int count_;
    const std::function<QString(int k)>& link_of_;
    const QString staging_;
    std::atomic<int> next_{0};
    // Touched only by the steps of in_order_, one at a time.
    RunFileNames files_;
    Tally tally_;
    InOrder in_order_;
};

} // namespace

int save_recordings(const Options& options, Output& output, int count,
                    const std::function<QString(int k)>& link_of) {
    output.begin(count);
    // Inside the folder, so that a whole recording moves to its name without a copy; it goes,
    // with whatever is left in it, when the run ends.
    const QTemporaryDir staging(options.folder + u"/.tervalo-XXXXXX"_s);
    if (!staging.isValid()) {
        output.failed_outside(
            u"无法写入文件夹："_s, {},
            Failure(FailureKind::cannot_write,
                    u"cannot write in "_s + options.folder + u": "_s + staging.errorString()));
        output.finished({.failed = 1}, false);
        return 1;
    }
    SaveRun run(options, output, count, link_of, staging.path());
    const bool stopped =
        count > 0 && run_on_workers(std::min(options.jobs, count), [&run] { run.work(); });
    output.finished(run.tally(), stopped);
    return run.tally().failed > 0 || stopped ? 1 : 0;
}

} // namespace tervalo::cli
