/*
 * Translates the command's options into the engine's settings and the engine's events into console
 * output. A run goes through save_recordings, which builds the settings, lends the engine an event
 * listener for the length of the call and hands back the tally. tell_finished then takes that
 * tally, prints the closing summary and turns it into the exit status. Recordings count from 0 in
 * the engine and from 1 in the output, and the listener makes that shift.
 */
#include "cli/saving.h"

#include "cli/download_archive.h"
#include "cli/texts.h"
#include "net/web_address.h"

#include <memory>
#include <utility>

namespace tervalo::cli {
namespace {

// The template of -o, which the program has found sound before the run.
NameTemplate name_template(const QString& output) {
    // Needed only as an argument of read(): what it reports is dropped, since value() counts on a
    // sound template.
    NameTemplate::Problem problem{};
    return output.isEmpty() ? NameTemplate() : NameTemplate::read(output, problem).value();
}

// A recording's events as `output` tells them.
class OutputEvents : public SaveEvents {
public:
    // Keeps a reference to `output`, which must outlive this object, but its own copy of the
    // archive path.
    OutputEvents(Output& output, QString archive)
        : output_(output)
        , archive_(std::move(archive)) {}

    void started(int k, const QString& link) override {
        output_.started(k + 1, address_without_credentials(link));
    }
    void naming(int k, const QString& name) override { output_.naming(k + 1, name); }
    void progress(int k, qint64 received, qint64 total, qint64 from, qint64 elapsed_ms) override {
        output_.progress(k + 1, received, total, from, elapsed_ms);
    }
    void retrying(int k, const Failure& failure, int attempt, int delay_seconds) override {
        output_.retrying(k + 1, failure, attempt, delay_seconds);
    }
    void saved(int k, const QString& path) override { output_.saved(k + 1, path); }
    void skipped(int k, const QString& path) override { output_.skipped(k + 1, path); }
    // The event brings no path, so the one kept from the options is told.
    void archived(int k) override { output_.archived(k + 1, archive_); }
    void not_archived(int k, const Failure& failure) override {
        output_.not_archived(k + 1, archive_, failure);
    }
    // The unnamed flag makes no difference to what is told.
    void failed(int k, const QString& link, const Failure& failure, bool) override {
        output_.failed(k + 1, address_without_credentials(link), failure);
    }
    // A recording that the user stopped fails; when its transfer did not tell why, the detail
    // is the CLI's own, in its language.
    void stopped(int k, const QString& link, const std::optional<Failure>& failure) override {
        output_.failed(
            k + 1, address_without_credentials(link),
            failure.value_or(Failure(FailureKind::stopped, Text::tr("已停止：%1").arg(link))));
    }

private:
    Output& output_;
    const QString archive_;
};

} // namespace

// Each call makes a new rate budget and a new saved list, so these are shared within one run, not
// between two.
SaveOptions save_options(const Options& options) {
    SaveOptions save{.folder = options.folder,
                     .names = name_template(options.output),
                     .transfer = options.transfer,
                     .jobs = options.jobs,
                     .retries = options.retries,
                     .continue_partial = options.continue_partial,
                     .no_overwrites = options.no_overwrites,
                     .policy = FailurePolicy::each_on_its_own(),
                     .events_in_order = options.jobs == 1};
    // Held by pointer so that copies of the transfer settings draw on the same budget. With a
    // limit of 0 the settings stay as the options gave them.
    if (options.limit_rate > 0)
        save.transfer.rate_budget = std::make_shared<RateBudget>(options.limit_rate);
    if (!options.download_archive.isEmpty())
        save.saved_list = std::make_shared<DownloadArchive>(options.download_archive);
    return save;
}

Tally save_recordings(const Options& options, Output& output, TaskContext& context,
                      std::vector<SaveRequest> requests) {
    // Lives only until this function returns, so the engine must be done with it by the end of
    // run_saves.
    OutputEvents events(output, options.download_archive);
    return run_saves(context, std::move(requests), save_options(options), events).tally;
}

int tell_finished(Output& output, const Tally& tally, bool stopped) {
    output.finished(tally, stopped);
    // A recording saved but not added to the archive also gives 1: five saved with one
    // `not_archived` is not a success. Skipped recordings don't count against the run.
    return tally.failed > 0 || tally.not_archived > 0 || stopped ? 1 : 0;
}

} // namespace tervalo::cli
