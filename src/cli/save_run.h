#pragma once

#include "cli/options.h"
#include "cli/output.h"

#include <functional>

// The one loop that saves recordings, for `get` and `user` alike.
namespace tervalo::cli {

// Saves `count` recordings into options.folder, named by the template options.output (folders
// under it made as needed), up to options.jobs at once; `link_of(k)` gives
// the link of the k-th (from 0) and may fail like any step of it. Each is fetched whole into a
// temporary file of the folder first; then, strictly in the order of the recordings, its name
// is decided and the file takes it (FolderFiles), so that any number of jobs saves the same
// files as one, "(2)" copies included; a failed one leaves its name to the next. With -w a
// recording that a file of the folder already holds is skipped; with --download-archive one that
// the file lists, and each one saved is added to it. A failed recording is told and
// the rest go on; a stop request ends the run with no partial file. Tells `output` everything, the
// closing summary included. Returns 0 when every recording was saved, 1 otherwise.
int save_recordings(const Options& options, Output& output, int count,
                    const std::function<QString(int k)>& link_of);

} // namespace tervalo::cli
