#pragma once

// Fetching web addresses within limits, the failures that tasks meet, and how their progress
// is told. Touches no window and may run on any thread.
#include "net/failure.h"  // IWYU pragma: export
#include "net/http_get.h" // IWYU pragma: export
#include "net/progress.h" // IWYU pragma: export
#include "net/run_task.h" // IWYU pragma: export
#include "net/workers.h"  // IWYU pragma: export
