#pragma once

#include "net/stop_token.h"
#include "net/task_context.h"

#include <functional>

// Work on threads of its own, so that the thread that started it stays free to hear a stop
// request.
namespace tervalo::cli {

// Runs `work` on a worker with its own context (its session, and the workers it may start more
// on), and waits for them all, watching meanwhile for a stop request
// (stop_signal()). On one, `stop`, which every worker watches, is requested the way the window's
// stop requests it: a transfer under way fails as stopped at once, which removes its temporary
// file. True when a stop was requested.
bool run_on_workers(const StopToken& stop, const std::function<void(TaskContext& context)>& work);

} // namespace tervalo::cli
