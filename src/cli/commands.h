#pragma once

#include "cli/options.h"
#include "cli/output.h"

// The console program's commands. Each blocks the calling thread, does its network and file
// work on workers, and stops cleanly on a stop request (stop_signal()). Each returns 0 when
// everything it was asked for was done, 1 otherwise.
namespace tervalo::cli {

// Saves the recording behind each link of `options`.
int get(const Options& options, Output& output);

// Saves every recording that the home page behind `options.links` lists, in the page's order.
int user(const Options& options, Output& output);

// Prints one JSON object a line for each link: what it points at, or why it cannot be read.
int info(const Options& options);

} // namespace tervalo::cli
