#pragma once

#include "tasks/window_services.h"

#include <chrono>
#include <cstddef>

namespace tervalo {

struct MainWindow;

// The services through which commands and workers reach `window`; safe to call from any
// thread (choose_folder from the UI thread only), and harmless once the window is gone.
WindowServices window_services(MainWindow& window);

// How many of the window's workers have not ended yet.
std::size_t running_workers(const MainWindow& window);

// Asks every worker of the window to stop (their transfers end at once) and waits up to `grace`
// for them. True when all have ended.
bool stop_workers(MainWindow& window, std::chrono::milliseconds grace);

} // namespace tervalo
