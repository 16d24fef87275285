#pragma once

#include "tasks/window_services.h"

#include <chrono>
#include <cstddef>
#include <functional>

namespace tervalo {

struct MainWindow;

// The services through which commands and workers reach `window`; safe to call from any
// thread (choose_folder from the UI thread only), and harmless once the window is gone.
WindowServices window_services(MainWindow& window);

// Starts `task` on a new worker thread and returns at once. UI thread only.
void run_in_background(std::function<void()> task);

// How many workers have not ended yet. UI thread only.
std::size_t running_workers();

// Asks every worker to stop (their transfers end at once) and waits up to `grace` for them.
// True when all have ended. UI thread only.
bool stop_workers(std::chrono::milliseconds grace);

} // namespace tervalo
