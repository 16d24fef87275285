#pragma once

#include <functional>

// Work on threads of its own, so that the thread that started it stays free to hear a stop
// request.
namespace tervalo::cli {

// Runs `work` on `threads` new threads at once and waits for them all, watching meanwhile for
// a stop request (stop_signal()). On one, every thread is asked to stop the way the window's
// closing asks its workers: a transfer under way fails as stopped, which removes its temporary
// file, and asked_to_stop() turns true. True when a stop was requested.
bool run_on_workers(int threads, const std::function<void()>& work);

// Whether the calling worker has been asked to stop.
bool asked_to_stop();

} // namespace tervalo::cli
