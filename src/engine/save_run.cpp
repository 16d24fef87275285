#include "engine/save_run.h"

#include "downloads/saved_files.h"
#include "engine/in_order.h"
#include "engine/retries.h"
#include "engine/telling.h"
#include "net/progress.h"
#include "net/run_task.h"
#include "pages/share_link.h"
#include "pages/share_page.h"

#include <QFileInfo>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// What fetching one recording came to.
struct Fetched {
    QString link;
    Recording recording;
    // Its whole body in a temporary file of the folder, waiting to be settled and named; shared
    // only so that a step that holds it can be copied.
    std::shared_ptr<FetchedMedia> body;
    std::optional<QString> saved_copy; // with no_overwrites: the file that holds it already
    bool archived = false;             // the saved list has it
    std::optional<Failure> failure;
    bool stopped = false; // a stop came while it waited to be tried again
};

class SaveRun {
public:
    SaveRun(std::vector<SaveRequest> requests, const SaveOptions& options, SaveEvents& events,
            int workers, const StopToken& caller)
        : requests_(std::move(requests))
        , options_(options)
        , events_(events)
        , count_(int(requests_.size()))
        , caller_stop_(caller)
        , stop_(caller.follower())
        , telling_(options.events_in_order)
        , transfer_(told_through(options.transfer))
        , in_order_(count_, workers) {
        // The folder itself is opened as the run starts, also when every recording goes into
        // folders under it.
        if (!options.pages_only)
            folders_.emplace(QString(),
                             std::make_unique<FolderFiles>(options.folder, options.names));
    }

    // Takes the next recording that no worker has taken, until none is left; `caller` on the
    // thread that called run_saves, whose context has the caller's stop.
    void work(TaskContext& context, bool caller) {
        struct Ended {
            InOrder& in_order;
            ~Ended() { in_order.worker_ended(); }
        } const ended{in_order_};
        for (int k = next_++; k < count_ && !ending_; k = next_++) {
            if (!in_order_.wait_within(k, fetched_ahead, stop_))
                return;
            // Said before the stop is looked at, so that a run that ends meanwhile sees it.
            if (caller)
                caller_fetching_ = true;
            std::optional<Fetched> fetched;
            if (!stop_.requested())
                fetched = fetch(context, k);
            if (caller)
                caller_fetching_ = false;
            if (!fetched)
                return;
            // The run ends at this recording, or at one before it: none after it is asked for.
            if (fetched->failure && fetched->failure->kind != FailureKind::stopped &&
                options_.policy.outcome(fetched->failure->kind) == FailureOutcome::run_ends)
                ending_ = true;
            in_order_.done(k, [this, k, fetched = std::move(*fetched)] {
                finish(k, fetched);
                telling_.told(k);
            });
        }
    }

    // The run's stop, which follows the caller's and which a failure that ends the run requests.
    const StopToken& stop() const { return stop_; }

    // Settles and names the recordings that the workers fetched, in their order, until the
    // workers have ended.
    void finish_in_order() { in_order_.run(); }

    // Waits for finish_in_order to end; what the run came to.
    SaveResult result() {
        const int not_run = in_order_.wait_over();
        SaveResult result{.tally = tally_, .ended_by = ended_by_};
        result.ended_at = ended_by_ ? ended_by_at_ : first_stopped_.value_or(not_run);
        result.stopped = !ended_by_ && result.ended_at < count_;
        return result;
    }

private:
    // `settings`, whose log lines are told as the rest of what the worker fetches.
    TransferSettings told_through(TransferSettings settings) {
        if (settings.log)
            settings.log = std::make_shared<const TransferLog>(
                [this, log = settings.log](const QString& line) {
                    telling_.tell(fetching_, [log, line] { (*log)(line); });
                });
        return settings;
    }

    // The files of the folder that the names put `recording` in, made when it is missing: each
    // folder opened in the one above it, from the folder the run holds. A folder that cannot be
    // made or opened fails the recording's fetch, as a missing one does. Takes files_mutex_.
    FolderFiles& files_for(const Recording& recording) {
        const FileNameRules rules = folders_.at(QString())->rules();
        FolderFiles* files = folders_.at(QString()).get();
        QString under;
        for (const QString& name : options_.names.folders(recording, rules)) {
            under += (under.isEmpty() ? QString() : u"/"_s) + name;
            const QString key = file_name_key(under, rules);
            auto found = folders_.find(key);
            if (found == folders_.end())
                found = folders_.emplace(key, files->in_folder(name)).first;
            files = found->second.get();
        }
        return *files;
    }

    // With no_overwrites, the file of the folder that already holds `recording`.
    std::optional<QString> saved_copy(const Recording& recording) {
        if (!options_.no_overwrites)
            return std::nullopt;
        const std::lock_guard lock(files_mutex_);
        return files_for(recording).saved_copy(recording);
    }

    // Whether the saved list has `recording`, as it stands now.
    bool archived(const Recording& recording) {
        return options_.saved_list &&
               options_.saved_list->contains(recording_identity(origin_of(recording)));
    }

    // Reads the recording's page and fetches its body into a temporary file of the folder,
    // trying again as the options allow.
    Fetched fetch(TaskContext& context, int k) {
        fetching_ = k;
        Fetched fetched;
        bool started = false;
        for (int attempt = 0;; ++attempt) {
            fetched.failure.reset();
            const bool whole = run_task([&] { fetch_once(context, k, started, fetched); },
                                        [&](const Failure& failure) { fetched.failure = failure; });
            if (whole || !started || attempt >= options_.retries ||
                !worth_retrying(*fetched.failure))
                return fetched;
            const int delay = retry_delay_seconds(attempt + 1, *fetched.failure);
            telling_.tell(k, [this, k, failure = *fetched.failure, attempt, delay] {
                events_.retrying(k, failure, attempt + 1, delay);
            });
            if (stop_.wait_for(std::chrono::seconds(delay))) {
                fetched.failure.reset();
                fetched.stopped = true;
                return fetched;
            }
        }
    }

    // One try of fetch: what the options ask for of recording k.
    void fetch_once(TaskContext& context, int k, bool& started, Fetched& fetched) {
        const SaveRequest& request = requests_[size_t(k)];
        if (!started) {
            fetched.link =
                request.recording ? request.recording->page_address : share_link(request.link());
            started = true;
            telling_.tell(k, [this, k, link = fetched.link] { events_.started(k, link); });
        }
        if (request.recording) {
            fetched.recording = *request.recording;
        } else {
            fetched.recording = read_recording(context, fetched.link, transfer_);
            telling_.tell(
                k, [this, k, recording = fetched.recording] { events_.page_read(k, recording); });
            media_address(fetched.recording, fetched.link);
        }
        if (options_.pages_only)
            return;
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
        telling_.tell(k,
                      [this, k, name = QFileInfo(files.first_path(fetched.recording)).fileName()] {
                          events_.naming(k, name);
                      });
        fetched.body = std::make_shared<FetchedMedia>(
            files.fetch_body(context, fetched.recording, transfer_,
                             throttled_progress([this, k](qint64 received, qint64 total,
                                                          qint64 from, qint64 elapsed_ms) {
                                 telling_.tell_progress(k, [=, this] {
                                     events_.progress(k, received, total, from, elapsed_ms);
                                 });
                             }),
                             options_.continue_partial ? Partial::keep : Partial::discard));
    }

    // In the order of the recordings: tells what came of the fetched recording. Nothing once
    // the run has ended.
    void finish(int k, const Fetched& fetched) {
        if (ended_by_)
            return;
        result_of(k, fetched);
        // A stop is seen between recordings: one that came by now keeps the next from its turn,
        // while one that comes later lets it be saved if it was fetched whole.
        stop_seen_ = stop_.requested();
    }

    // Settles the fetched recording, names it and gives its file that name, or tells why it
    // failed or needs none.
    void result_of(int k, const Fetched& fetched) {
        const std::optional<Failure>& failure = fetched.failure;
        if (options_.pages_only && !failure) {
            events_.read(k, fetched.link, fetched.recording);
            return;
        }
        const bool transfer_stopped = failure && failure->kind == FailureKind::stopped;
        if (stop_seen_ || fetched.stopped || transfer_stopped) {
            stopped(k, fetched.link, transfer_stopped ? failure : std::nullopt);
            return;
        }
        if (failure) {
            fail(k, fetched.link, *failure);
            return;
        }
        // Settling belongs to the fetch: its failure is the recording's, whatever else holds.
        std::optional<MediaFile> file;
        if (fetched.body &&
            !run_task([&] { file.emplace(fetched.body->settle()); },
                      [&](const Failure& settling) { fail(k, fetched.link, settling); }))
            return;
        if (skipped(k, fetched))
            return;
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
        events_.saved(k, path);
        // The file is there whatever the list says: a later run finds it by its mark, or
        // fetches it once more.
        if (options_.saved_list)
            run_task(
                [&] { options_.saved_list->add(recording_identity(origin_of(fetched.recording))); },
                [&](const Failure& failure) {
                    ++tally_.not_archived;
                    events_.not_archived(k, failure);
                });
    }

    // Tells whether the fetched recording needs no file, as the saved list or a file of its
    // folder holds it. An earlier recording of this run, or another process, may have saved
    // the same one meanwhile, as it would have before this one was looked at with one job.
    bool skipped(int k, const Fetched& fetched) {
        bool listed = fetched.archived;
        if (!run_task([&] { listed = listed || archived(fetched.recording); },
                      [&](const Failure& failure) { fail(k, fetched.link, failure); }))
            return true;
        if (listed) {
            ++tally_.skipped;
            events_.archived(k);
            return true;
        }
        if (const auto copy =
                fetched.saved_copy ? fetched.saved_copy : saved_copy(fetched.recording)) {
            ++tally_.skipped;
            events_.skipped(k, *copy);
            return true;
        }
        return false;
    }

    void stopped(int k, const QString& link, const std::optional<Failure>& failure) {
        ++tally_.failed;
        // The first stopped recording ends the run; those fetched beside it are told too, as
        // the stop kept each from being saved.
        if (!first_stopped_)
            first_stopped_ = k;
        events_.stopped(k, link, failure);
    }

    void fail(int k, const QString& link, const Failure& failure) {
        ++tally_.failed;
        const bool ends = options_.policy.outcome(failure.kind) == FailureOutcome::run_ends;
        events_.failed(k, link, failure, ends);
        if (!ends)
            return;
        ended_by_ = failure;
        ended_by_at_ = k;
        // The recordings under way end as a stop ends them, leaving no file; the caller's stop
        // too while it fetches one, as its transfer watches that one alone.
        stop_.request();
        if (caller_fetching_)
            caller_stop_.request();
    }

    const std::vector<SaveRequest> requests_;
    const SaveOptions& options_;
    SaveEvents& events_;
    const int count_;
    // How many recordings may be fetched before all those ahead of them have their names.
    const int fetched_ahead = 2 * options_.jobs;
    const StopToken caller_stop_;
    const StopToken stop_;
    std::atomic<bool> caller_fetching_{false};
    Telling telling_;
    std::atomic<int> fetching_{0}; // with one job, the recording that the worker fetches
    const TransferSettings transfer_;
    std::atomic<int> next_{0};
    std::atomic<bool> ending_{false}; // a fetch failed in a way that ends the run
    // The folders that files go in, by the key of their path under the top one (empty for it).
    // Fetching touches nothing of them; finding one, placing and looking for a saved copy take
    // the mutex.
    std::map<QString, std::unique_ptr<FolderFiles>> folders_;
    std::mutex files_mutex_;
    // Touched only by the steps of in_order_, one at a time, and read once they are over.
    Tally tally_;
    std::optional<Failure> ended_by_;
    int ended_by_at_ = 0;
    std::optional<int> first_stopped_;
    bool stop_seen_ = false; // by the end of the last recording's turn
    InOrder in_order_;
};

} // namespace

SaveResult run_saves(TaskContext& context, std::vector<SaveRequest> requests,
                     const SaveOptions& options, SaveEvents& events) {
    Workers& workers = context.workers();
    const int count = int(requests.size());
    const int fetchers = std::max(1, std::min(options.jobs, count));
    const auto run =
        std::make_shared<SaveRun>(std::move(requests), options, events, fetchers, context.stop());
    // The workers it starts stop with the run, which stops with the caller; stopping them alone,
    // as their owner does once they have ended, stops nothing else.
    for (int k = 1; k < fetchers; ++k)
        workers.start([run](TaskContext& own) { run->work(own, false); }, run->stop());
    workers.start([run](TaskContext&) { run->finish_in_order(); }, run->stop());
    run->work(context, true);
    const SaveResult result = run->result();
    events.finished(result);
    return result;
}

} // namespace tervalo
