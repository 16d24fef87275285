#pragma once

#include "net/stop_token.h"
#include "net/task_context.h"

#include <functional>

// Work on threads of its own, so that the thread that started it stays free to hear a stop
// request.
namespace tervalo::cli {

// Runs `work` on `threads` workers at once, each with its own context (its session), and `beside`,
// when there is one, on one more, and waits for them all, watching meanwhile for a stop request
// (stop_signal()). On one, `stop`, which every worker watches, is requested the way the window's
// stop requests it: a transfer under way fails as stopped at once, which removes its temporary
// file. True when a stop was requested.
bool run_on_workers(int threads, const StopToken& stop,
                    const std::function<void(TaskContext& context)>& work,
                    const std::function<void()>& beside = {});

} // namespace tervalo::cli
