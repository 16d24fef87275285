#pragma once

#include "engine/save_events.h"
#include "engine/save_options.h"
#include "net/task_context.h"
#include "net/workers.h"

#include <vector>

// The one engine that saves recordings, under the window and tervalo-cli alike.
namespace tervalo {

// Saves the recordings that `requests` ask for into options.folder, named by options.names
// (folders under it made as needed), and tells `events` everything. Up to options.jobs are
// fetched at once: the calling thread fetches with `context` (so that what it fetched before,
// such as a home page, shares its connections), and the context's Workers starts the others,
// and the one thread that, strictly in the order of the requests, settles each fetched recording,
// decides its name and gives its file that name (FolderFiles): any number of jobs saves the same
// files as one, "(2)" copies included, and a failed one leaves its name to the next. Each is
// fetched whole into a temporary file of its folder first; a failure worth it is tried again as
// options.retries allows. With options.no_overwrites a recording that a file of its folder
// already holds is skipped, and so is one that options.saved_list lists; each one saved is
// added to it. A failure ends the recording or the run as options.policy says; a run that ends
// at a recording saves none after it. The stop of `context` ends the run with no partial file.
// Returns once every thread of the run has ended, after events.finished.
SaveResult run_saves(TaskContext& context, std::vector<SaveRequest> requests,
                     const SaveOptions& options, SaveEvents& events);

} // namespace tervalo
