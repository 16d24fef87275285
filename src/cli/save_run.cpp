#include "cli/save_run.h"

#include "cli/download_archive.h"
#include "cli/retries.h"
#include "cli/texts.h"
#include "cli/workers.h"
#include "downloads/name_template.h"
#include "downloads/saved_files.h"
#include "net/http_get.h"
#include "net/progress.h"
#include "net/run_task.h"
#include "net/web_address.h"
#include "pages/share_link.h"
#include "pages/share_page.h"

#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// Runs the steps handed in for recordings 0, 1, 2 ... strictly in that order, whatever order
// they come in, on the one thread that calls run(): each as soon as its own and all before it
// have come. The workers that hand them in go on meanwhile, so that one recording's sync and
// naming overlap the fetch of the next.
class InOrder {
public:
    InOrder(int count, int workers)
        : steps_(size_t(count))
        , workers_(workers) {}

    void done(int k, std::function<void()> step) {
        const std::lock_guard lock(mutex_);
        steps_[size_t(k)] = std::move(step);
        moved_.notify_all();
    }

    // A worker hands in no more steps.
    void worker_ended() {
        const std::lock_guard lock(mutex_);
        --workers_;
        moved_.notify_all();
    }

    // Runs the steps as they come, until every worker has ended and the next step can no longer
    // come: a stop kept its recording from being fetched.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            moved_.wait(lock, [this] { return ready() || workers_ == 0; });
            if (!ready())
                return;
            const std::function<void()> step = std::exchange(steps_[next_], {});
            lock.unlock();
            step();
            lock.lock();
            ++next_;
            moved_.notify_all();
        }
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
    bool ready() const { return next_ < steps_.size() && steps_[next_]; }

    std::mutex mutex_;
    std::condition_variable moved_;
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0; // the first recording whose step has not run to its end
    int workers_;     // that may still hand in steps
};

// What the user is told of a recording as it is fetched: its start, its page, its progress, its
// retries and the -v lines of its transfers. With one job, the fetch of recording k+1 begins
// while recording k is still settled and named; what is told of it waits until k's result is
// told, so that the output reads as one recording after another.
class Telling {
public:
    explicit Telling(bool one_after_another)
        : one_after_another_(one_after_another) {}

    // Tells `what` of recording `k` now, or once every recording before it has its result told.
    void tell(int k, std::function<void()> what) {
        const std::lock_guard lock(mutex_);
        if (!one_after_another_ || k <= told_)
            what();
        else
            held_.emplace_back(k, std::move(what));
    }

    // Recording k's result has been told; what waited for it is told now.
    void told(int k) {
        const std::lock_guard lock(mutex_);
        told_ = k + 1;
        for (auto& [recording, what] : held_) {
            if (recording <= told_)
                std::exchange(what, {})();
        }
        std::erase_if(held_, [](const auto& held) { return !held.second; });
    }

private:
    const bool one_after_another_;
    std::mutex mutex_;
    int told_ = 0; // the recordings before this one have their results told
    std::vector<std::pair<int, std::function<void()>>> held_;
};

// The template of -o, which the program has found sound before the run.
NameTemplate name_template(const QString& output) {
    NameTemplate::Problem problem{};
    return output.isEmpty() ? NameTemplate() : NameTemplate::read(output, problem).value();
}

// The options' transfer settings, with one rate budget for all the transfers of the run when
// --limit-rate asks for one.
TransferSettings transfer_settings(const Options& options) {
    TransferSettings settings = options.transfer;
    if (options.limit_rate > 0)
        settings.rate_budget = std::make_shared<RateBudget>(options.limit_rate);
    return settings;
}

// A recording that the user stopped; its detail is the CLI's own, so it comes in its language.
Failure stopped_failure(const QString& link) {
    return Failure(FailureKind::stopped, Text::tr("已停止：%1").arg(link));
}

// What fetching one recording came to.
struct Fetched {
    QString link;
    Recording recording;
    // Its whole body in a temporary file of the folder, waiting to be settled and named; shared
    // only so that a step that holds it can be copied.
    std::shared_ptr<FetchedMedia> body;
    std::optional<QString> saved_copy; // with -w: the file that holds it already
    bool archived = false;             // the --download-archive file lists it
    std::optional<Failure> failure;
};

class SaveRun {
public:
    SaveRun(const Options& options, Output& output, int count, int workers,
            const std::function<QString(int k)>& link_of, const StopToken& stop)
        : options_(options)
        , output_(output)
        , count_(count)
        , link_of_(link_of)
        , stop_(stop)
        , telling_(workers == 1)
        , transfer_(told_through(transfer_settings(options)))
        , names_(name_template(options.output))
        , in_order_(count, workers) {
        // The folder itself is opened as the run starts, as it always was, also when every
        // recording goes into folders under it.
        folders_.emplace(QString(), std::make_unique<FolderFiles>(options.folder, names_));
        if (!options.download_archive.isEmpty())
            archive_.emplace(options.download_archive);
    }

    // Takes the next recording that no worker has taken, until none is left.
    void work(TaskContext& context) {
        struct Ended {
            InOrder& in_order;
            ~Ended() { in_order.worker_ended(); }
        } const ended{in_order_};
        for (int k = next_++; k < count_ && !stop_.requested(); k = next_++) {
            if (!in_order_.wait_within(k, fetched_ahead, stop_))
                return;
            Fetched fetched = fetch(context, k);
            in_order_.done(k, [this, k, fetched = std::move(fetched)] {
                finish(k, fetched);
                telling_.told(k);
            });
        }
    }

    // Settles and names the recordings that the workers fetched, in their order, until the
    // workers have ended.
    void finish_in_order() { in_order_.run(); }

    const Tally& tally() const { return tally_; }

private:
    // `settings`, whose -v lines are told as the rest of what the worker fetches.
    TransferSettings told_through(TransferSettings settings) {
        if (settings.log)
            settings.log = std::make_shared<const TransferLog>(
                [this, log = settings.log](const QString& line) {
                    telling_.tell(fetching_, [log, line] { (*log)(line); });
                });
        return settings;
    }

    // The files of the folder that the template puts `recording` in, made when it is missing:
    // each folder opened in the one above it, from the folder the run holds. A folder that
    // cannot be made or opened fails the recording's fetch, as a missing one does.
    // Takes files_mutex_.
    FolderFiles& files_for(const Recording& recording) {
        const FileNameRules rules = folders_.at(QString())->rules();
        FolderFiles* files = folders_.at(QString()).get();
        QString under;
        for (const QString& name : names_.folders(recording, rules)) {
            under += (under.isEmpty() ? QString() : u"/"_s) + name;
            const QString key = file_name_key(under, rules);
            auto found = folders_.find(key);
            if (found == folders_.end())
                found = folders_.emplace(key, files->in_folder(name)).first;
            files = found->second.get();
        }
        return *files;
    }

    // With -w, the file of the folder that already holds `recording`.
    std::optional<QString> saved_copy(const Recording& recording) {
        if (!options_.no_overwrites)
            return std::nullopt;
        const std::lock_guard lock(files_mutex_);
        return files_for(recording).saved_copy(recording);
    }

    // Whether the --download-archive file lists `recording`, as the file stands now.
    bool archived(const Recording& recording) {
        return archive_ && archive_->contains(recording_identity(origin_of(recording)));
    }

    // Reads the recording's page and fetches its body into a temporary file of the folder,
    // trying again as --retries allows.
    Fetched fetch(TaskContext& context, int k) {
        fetching_ = k;
        Fetched fetched;
        for (int attempt = 0;; ++attempt) {
            fetched.failure.reset();
            const bool whole = run_task(
                [&] {
                    if (attempt == 0) {
                        fetched.link = share_link(link_of_(k));
                        telling_.tell(k, [this, k, link = fetched.link] {
                            output_.started(k + 1, address_without_credentials(link));
                        });
                    }
                    fetched.recording = read_recording(context, fetched.link, transfer_);
                    media_address(fetched.recording, fetched.link);
                    fetched.archived = archived(fetched.recording);
                    if (fetched.archived)
                        return;
                    fetched.saved_copy = saved_copy(fetched.recording);
                    if (fetched.saved_copy)
                        return;
                    const FolderFiles& files = [&]() -> FolderFiles& {
                        const std::lock_guard lock(files_mutex_);
                        return files_for(fetched.recording);
                    }();
                    telling_.tell(
                        k, [this, k,
                            name = QFileInfo(files.first_path(fetched.recording)).fileName()] {
                            output_.naming(k + 1, name);
                        });
                    fetched.body = std::make_shared<FetchedMedia>(files.fetch_body(
                        context, fetched.recording, transfer_,
                        throttled_progress([this, k](qint64 received, qint64 total, qint64 from,
                                                     qint64 elapsed_ms) {
                            telling_.tell(k, [=, this] {
                                output_.progress(k + 1, received, total, from, elapsed_ms);
                            });
                        }),
                        options_.continue_partial ? Partial::keep : Partial::discard));
                },
                [&](const Failure& failure) { fetched.failure = failure; });
            if (whole || fetched.link.isEmpty() || attempt >= options_.retries ||
                !worth_retrying(*fetched.failure))
                return fetched;
            const int delay = retry_delay_seconds(attempt + 1, *fetched.failure);
            telling_.tell(k, [this, k, failure = *fetched.failure, attempt, delay] {
                output_.retrying(k + 1, failure, attempt + 1, delay);
            });
            if (stop_.wait_for(std::chrono::seconds(delay))) {
                fetched.failure = stopped_failure(fetched.link);
                return fetched;
            }
        }
    }

    // In the order of the recordings: settles the fetched recording, names it and gives its file
    // that name, or tells why it failed or needs none.
    void finish(int k, const Fetched& fetched) {
        // Settling belongs to the fetch: its failure is the recording's, whatever else holds.
        std::optional<Failure> failure = fetched.failure;
        std::optional<MediaFile> file;
        if (!failure && fetched.body)
            run_task([&] { file.emplace(fetched.body->settle()); },
                     [&](const Failure& settling) { failure = settling; });
        if (!failure && stop_.requested()) {
            fail(k, fetched.link, stopped_failure(fetched.link));
            return;
        }
        if (failure) {
            fail(k, fetched.link, *failure);
            return;
        }
        // An earlier recording of this run, or another process, may have saved the same one
        // meanwhile, as it would have before this one was looked at with one job.
        bool listed = fetched.archived;
        if (!run_task([&] { listed = listed || archived(fetched.recording); },
                      [&](const Failure& failure) { fail(k, fetched.link, failure); }))
            return;
        if (listed) {
            ++tally_.skipped;
            output_.archived(k + 1, options_.download_archive);
            return;
        }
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
                path = files_for(fetched.recording).place(fetched.recording, *file);
            },
            [&](const Failure& failure) { fail(k, fetched.link, failure); });
        if (!placed)
            return;
        ++tally_.saved;
        output_.saved(k + 1, path);
        // The file is there whatever the archive says: a later run finds it by its mark, or
        // fetches it once more.
        if (archive_)
            run_task([&] { archive_->add(recording_identity(origin_of(fetched.recording))); },
                     [&](const Failure& failure) {
                         ++tally_.not_archived;
                         output_.not_archived(k + 1, options_.download_archive, failure);
                     });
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
    Telling telling_;
    std::atomic<int> fetching_{0};    // with one job, the recording that the worker fetches
    const TransferSettings transfer_; // with the run's rate budget
    std::atomic<int> next_{0};
    const NameTemplate names_;
    // The folders that files go in, by the key of their path under the top one (empty for it).
    // Fetching touches nothing of them; finding one, placing and looking for a saved copy take
    // the mutex.
    std::map<QString, std::unique_ptr<FolderFiles>> folders_;
    std::mutex files_mutex_;
    std::optional<DownloadArchive> archive_;
    Tally tally_; // touched only by the steps of in_order_, one at a time
    InOrder in_order_;
};

} // namespace

int save_recordings(const Options& options, Output& output, int count,
                    const std::function<QString(int k)>& link_of) {
    output.begin(count);
    const StopToken stop;
    const int workers = std::min(options.jobs, count);
    SaveRun run(options, output, count, workers, link_of, stop);
    const bool stopped =
        count > 0 && run_on_workers(
                         workers, stop, [&run](TaskContext& context) { run.work(context); },
                         [&run] { run.finish_in_order(); });
    output.finished(run.tally(), stopped);
    const Tally& tally = run.tally();
    return tally.failed > 0 || tally.not_archived > 0 || stopped ? 1 : 0;
}

} // namespace tervalo::cli
