#pragma once

#include "net/failure.h"

#include <functional>

namespace tervalo {

// Runs `task`, the one place where failures stop: a failure ends the task and goes to `failed`
// (any other exception as an unexpected failure); what the task did before stays done. True
// when the task ran to its end.
bool run_task(const std::function<void()>& task,
              const std::function<void(const Failure& failure)>& failed);

} // namespace tervalo
