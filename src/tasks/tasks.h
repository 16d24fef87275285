#pragma once

// The tasks that the window's commands start, and how they reach the window. They run on any
// thread and touch no widget.
#include "tasks/batch_download.h"  // IWYU pragma: export
#include "tasks/list_tasks.h"      // IWYU pragma: export
#include "tasks/single_download.h" // IWYU pragma: export
#include "tasks/status_texts.h"    // IWYU pragma: export
#include "tasks/task_report.h"     // IWYU pragma: export
#include "tasks/window_services.h" // IWYU pragma: export
