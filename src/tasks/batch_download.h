#pragma once

#include "list/download_list.h"
#include "net/http_get.h"
#include "tasks/task_report.h"
#include "tasks/window_services.h"

#include <QList>

#include <optional>

namespace tervalo {

// What a batch run asks before it starts, on the UI thread: with no rows, the message box
// "下载列表为空" and no folder; else the chooser's folder, none when the user cancels (the
// status line then says the run is over).
std::optional<QString> batch_folder(const WindowServices& window, const QList<ListRow>& rows);

// Saves every row of `rows` (the list as it was when the run began) into `folder`, top row
// first, one at a time, counting them in the status line. The first failure ends the run at
// that row; files already written stay. A row whose file name holds another recording's file,
// written by an earlier row of the same run or by an earlier run, is saved as "<name> (2)",
// "(3)" and so on; the same recording again replaces its file (FolderFiles).
void download_all(const WindowServices& window, TaskReport& report, const QList<ListRow>& rows,
                  const QString& folder, const TransferSettings& settings);

} // namespace tervalo
