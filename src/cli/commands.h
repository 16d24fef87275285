#pragma once

#include "cli/options.h"
#include "cli/report.h"

// The console program's commands. Each runs on the thread that calls it, blocking, and stops
// between recordings once that thread is asked to (QThread::requestInterruption); a transfer
// in progress then ends with a "stopped" failure. Each returns 0 when everything it was asked
// for was done, 1 otherwise.
namespace tervalo::cli {

// Saves the recording behind each link of `options` into its folder, in order. A failed one is
// reported and the rest go on.
int get(const Options& options, Report& report);

// Saves every recording that the home page behind `options.links` lists, in the page's order,
// with the batch's rule for two recordings of the same name. A failed one is reported and the
// rest go on.
int user(const Options& options, Report& report);

// Prints one JSON object a line for each link: what it points at, or why it cannot be read.
int info(const Options& options);

} // namespace tervalo::cli
