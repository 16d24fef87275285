#include "cli/save_run.h"

#include "cli/retries.h"
#include "cli/texts.h"
#include "cli/workers.h"
#include "downloads/saved_files.h"
#include "net/http_get.h"
#include "net/progress.h"
#include "net/run_task.h"
#include "pages/share_link.h"
#include "pages/share_page.h"

#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <memory>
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
        moved_.notify_all();
    }

    // Waits until fewer than `ahead` recordings before `k` still wait for their step: each one
    // fetched waits as a temporary file, and behind a slow recording those would otherwise
    // pile up with the length of the list. False when the worker is asked to stop meanwhile.
    bool wait_within(int k, int ahead, const StopToken& stop) {
        std::unique_lock lock(mutex_);
        while (size_t(k) >= next_ + size_t(ahead)) {
            if (stop.requested())
                return false;
            // The stop wakes its own waits, not this one: it is looked at this often.
            moved_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable moved_;
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
};

// A recording that the user stopped; its detail is the CLI's own, so it comes in its language.
Failure stopped_failure(const QString& link) {
    return Failure(FailureKind::stopped, Text::tr("已停止：%1").arg(link));
}

// What fetching one recording came to.
struct Fetched {
    QString link;
    Recording recording;
    // Its whole body in a temporary file of the folder, waiting for its name; shared only so
    // that a step that holds it can be copied.
    std::shared_ptr<MediaFile> file;
    std::optional<QString> saved_copy; // with -w: the file that holds it already
    std::optional<Failure> failure;
};

class SaveRun {
public:
    SaveRun(const Options& options, Output& output, int count,
            const std::function<QString(int k)>& link_of, const StopToken& stop)
        : options_(options)
        , output_(output)
        , count_(count)
        , link_of_(link_of)
        , stop_(stop)
        , files_(options.folder)
        , in_order_(count) {}

    // Takes the next recording that no worker has taken, until none is left.
    void work() {
        for (int k = next_++; k < count_ && !stop_.requested(); k = next_++) {
            if (!in_order_.wait_within(k, fetched_ahead, stop_))
                return;
            Fetched fetched = fetch(k);
            in_order_.done(k, [this, k, fetched = std::move(fetched)] { finish(k, fetched); });
        }
    }

    const Tally& tally() const { return tally_; }

private:
    // With -w, the file of the folder that already holds `recording`.
    std::optional<QString> saved_copy(const Recording& recording) {
        if (!options_.no_overwrites)
            return std::nullopt;
        const std::lock_guard lock(files_mutex_);
        return files_.saved_copy(recording);
    }

    // Reads the recording's page and fetches its body into a temporary file of the folder,
    // trying again as --retries allows.
    Fetched fetch(int k) {
        Fetched fetched;
        for (int attempt = 0;; ++attempt) {
            fetched.failure.reset();
            const bool whole = run_task(
                [&] {
                    if (attempt == 0) {
                        fetched.link = share_link(link_of_(k));
                        output_.started(k + 1, address_without_credentials(fetched.link));
                    }
                    fetched.recording = read_recording(fetched.link, options_.transfer);
                    media_address(fetched.recording, fetched.link);
                    fetched.saved_copy = saved_copy(fetched.recording);
                    if (fetched.saved_copy)
                        return;
                    output_.naming(k + 1,
                                   QFileInfo(files_.first_path(fetched.recording)).fileName());
                    fetched.file = std::make_shared<MediaFile>(
                        files_.fetch(fetched.recording, options_.transfer,
                                     throttled_progress([this, k](qint64 received, qint64 total,
                                                                  qint64 elapsed_ms) {
                                         output_.progress(k + 1, received, total, elapsed_ms);
                                     })));
                },
                [&](const Failure& failure) { fetched.failure = failure; });
            if (whole || fetched.link.isEmpty() || attempt >= options_.retries ||
                !worth_retrying(*fetched.failure))
                return fetched;
            const int delay = retry_delay_seconds(attempt + 1);
            output_.retrying(k + 1, *fetched.failure, attempt + 1, delay);
            if (stop_.wait_for(std::chrono::seconds(delay))) {
                fetched.failure = stopped_failure(fetched.link);
                return fetched;
            }
        }
    }

    // In the order of the recordings: names the fetched recording and gives its file that
    // name, or tells why it failed or needs none.
    void finish(int k, const Fetched& fetched) {
        if (!fetched.failure && stop_.requested()) {
            fail(k, fetched.link, stopped_failure(fetched.link));
            return;
        }
        if (fetched.failure) {
            fail(k, fetched.link, *fetched.failure);
            return;
        }
        // An earlier recording of this run may have saved the same one meanwhile, as it would
        // have before this one was looked at with one job.
        if (const auto copy =
                fetched.saved_copy ? fetched.saved_copy : saved_copy(fetched.recording)) {
            ++tally_.skipped;
            output_.skipped(k + 1, *copy);
            return;
        }
        QString path;
        const bool placed = run_task(
            [&] {
                const std::lock_guard lock(files_mutex_);
                path = files_.place(fetched.recording, *fetched.file);
            },
            [&](const Failure& failure) { fail(k, fetched.link, failure); });
        if (!placed)
            return;
        ++tally_.saved;
        output_.saved(k + 1, path);
    }

    void fail(int k, const QString& link, const Failure& failure) {
        ++tally_.failed;
        output_.failed(k + 1, address_without_credentials(link), failure);
    }

    const Options& options_;
    Output& output_;
    const int count_;
    // How many recordings may be fetched before all those ahead of them have their names.
    const int fetched_ahead = 2 * options_.jobs;
    const std::function<QString(int k)>& link_of_;
    const StopToken stop_;
    std::atomic<int> next_{0};
    // Fetching touches nothing of it; placing and looking for a saved copy take the mutex.
    FolderFiles files_;
    std::mutex files_mutex_;
    Tally tally_; // touched only by the steps of in_order_, one at a time
    InOrder in_order_;
};

} // namespace

int save_recordings(const Options& options, Output& output, int count,
                    const std::function<QString(int k)>& link_of) {
    output.begin(count);
    const StopToken stop;
    SaveRun run(options, output, count, link_of, stop);
    const bool stopped =
        count > 0 && run_on_workers(std::min(options.jobs, count), stop, [&run] { run.work(); });
    output.finished(run.tally(), stopped);
    return run.tally().failed > 0 || stopped ? 1 : 0;
}

} // namespace tervalo::cli
