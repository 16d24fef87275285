#pragma once

#include "cli/options.h"
#include "cli/output.h"
#include "engine/save_run.h"

#include <vector>

// tervalo-cli's front end of the engine that saves recordings.
namespace tervalo::cli {

// What `options` ask of a run of saves: each recording on its own, one rate budget for all the
// transfers with --limit-rate, the --download-archive file as its saved list.
SaveOptions save_options(const Options& options);

// Saves `requests` as `options` ask, the calling worker's `context` among those that fetch
// (run_saves), and tells `output` each recording's events, numbered from 1. Returns its tally.
Tally save_recordings(const Options& options, Output& output, TaskContext& context,
                      std::vector<SaveRequest> requests);

// Tells `output` how the run ended; returns the exit status: 0 when every recording was saved,
// 1 otherwise.
int tell_finished(Output& output, const Tally& tally, bool stopped);

} // namespace tervalo::cli
