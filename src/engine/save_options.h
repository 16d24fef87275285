#pragma once

#include "downloads/name_template.h"
#include "engine/failure_policy.h"
#include "net/http_get.h"
#include "pages/recording.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What a run of saves is asked to do.
namespace tervalo {

// One recording to save: a share link, or a recording whose page was read before.
struct SaveRequest {
    // The text that holds the share link (share_link), got as the recording's first step, so
    // that a failure to get it is the recording's. Not called when `recording` is given.
    std::function<QString()> link{};
    // When given, its page is not read again; its link is its page's address.
    std::optional<Recording> recording{};
};

// A list of the recordings saved, kept across runs, such as tervalo-cli's --download-archive
// file. Its calls come one at a time; each may fail (a Failure).
class SavedList {
public:
    virtual ~SavedList() = default;
    // Whether `identity` (recording_identity) is listed, as the list stands now.
    virtual bool contains(const QString& identity) = 0;
    virtual void add(const QString& identity) = 0;
};

struct SaveOptions {
    QString folder{};
    NameTemplate names{};
    // Its rate budget, when it has one, is shared by every transfer of the run, and its log
    // lines are told with the rest of their recording's events.
    TransferSettings transfer{};
    int jobs = 1;    // how many recordings are fetched at once
    int retries = 0; // how many times a recording is tried again after a failure worth it
    // A partial file of an earlier run is continued rather than fetched again from the start.
    bool continue_partial = false;
    // A recording that a file of its folder already holds is skipped.
    bool no_overwrites = false;
    // Skips each recording it lists, and lists each one saved.
    std::shared_ptr<SavedList> saved_list{};
    FailurePolicy policy{};
    // Every event of a recording waits until the recordings before it have their results, so
    // that what is told reads as one recording after another.
    bool events_in_order = false;
    // Only the recordings' pages are read (SaveEvents::read); nothing is fetched or saved.
    bool pages_only = false;
};

} // namespace tervalo
