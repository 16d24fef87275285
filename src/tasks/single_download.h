#pragma once

#include "net/http_get.h"
#include "tasks/task_report.h"
#include "tasks/window_services.h"

#include <QString>

namespace tervalo {

// Saves the recording behind the share link `url` into `folder` as "<song>-<nickname>" with
// the media's extension (its audio when it has one, else its video), through the engine
// (run_saves, its file named on a worker of the context's), with the status line, the activity
// line and the closing message box.
void download(const WindowServices& window, TaskReport& report, TaskContext& context,
              const QString& folder, const QString& url, const TransferSettings& settings);

} // namespace tervalo
