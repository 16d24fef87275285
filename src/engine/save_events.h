#pragma once

#include "net/failure.h"
#include "pages/recording.h"

#include <QString>

#include <optional>

// What a run of saves tells while it works, for its front end to turn into words.
namespace tervalo {

// How a run of recordings ended.
struct Tally {
    int saved = 0;
    int skipped = 0;
    int failed = 0;
    // Saved, but left out of the archive.
    int not_archived = 0;
};

struct SaveResult {
    Tally tally;
    // The failure that ended the run by its policy.
    std::optional<Failure> ended_by{};
    // The recording where the run ended: the one that failed with ended_by, or the first that a
    // stop kept from being saved, fetched or not; the count of requests when the run went
    // through.
    int ended_at = 0;
    bool stopped = false; // a stop ended the run
};

// The events of a run, each with the recording it concerns, numbered from 0 in the order of the
// requests. They come from the run's worker threads, one at a time: an implementation that
// reaches a window posts to it. A recording's results (read, saved, skipped, archived,
// failed, stopped) come strictly in the order of the recordings; what comes before them
// (started, page_read, naming, progress, retrying) comes as the fetches go, or, when the options
// ask for events in order, once every recording before it has its result.
class SaveEvents {
public:
    virtual ~SaveEvents() = default;

    // Its link is known: the share link given, or the page of the recording given.
    virtual void started(int /*k*/, const QString& /*link*/) {}
    // Its page is read (not told of a recording given).
    virtual void page_read(int /*k*/, const Recording& /*recording*/) {}
    // Its file will be called about `name`.
    virtual void naming(int /*k*/, const QString& /*name*/) {}
    // Its transfer, at most about ten times a second; `from` of the bytes received were in the
    // part kept from before.
    virtual void progress(int /*k*/, qint64 /*received*/, qint64 /*total*/, qint64 /*from*/,
                          qint64 /*elapsed_ms*/) {}
    // It failed and is tried again in `delay_seconds`, for the `attempt`-th time.
    virtual void retrying(int /*k*/, const Failure& /*failure*/, int /*attempt*/,
                          int /*delay_seconds*/) {}

    // Its page is read, when the options ask for nothing more.
    virtual void read(int /*k*/, const QString& /*link*/, const Recording& /*recording*/) {}
    virtual void saved(int /*k*/, const QString& /*path*/) {}
    // A file of its folder already holds it.
    virtual void skipped(int /*k*/, const QString& /*path*/) {}
    // The archive lists it as saved.
    virtual void archived(int /*k*/) {}
    // It is saved, but the archive could not be told.
    virtual void not_archived(int /*k*/, const Failure& /*failure*/) {}
    // It failed; by the policy, the run ends with it or goes on.
    virtual void failed(int /*k*/, const QString& /*link*/, const Failure& /*failure*/,
                        bool /*run_ends*/) {}
    // A stop kept it from being saved: its transfer ended as stopped (`failure`), or it was
    // fetched whole when the stop came (none). Recordings that the stop kept from being fetched
    // at all have no event: SaveResult::ended_at tells where they begin.
    virtual void stopped(int /*k*/, const QString& /*link*/,
                         const std::optional<Failure>& /*failure*/) {}
    // The run is over: no event comes after this one.
    virtual void finished(const SaveResult& /*result*/) {}
};

} // namespace tervalo
