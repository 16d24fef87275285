#pragma once

#include "list/download_list.h"
#include "net/http_get.h"
#include "net/task_context.h"
#include "tasks/task_report.h"
#include "tasks/window_services.h"

#include <QList>

#include <functional>
#include <optional>

namespace tervalo {

// What a batch run asks before it starts, on the UI thread: with no rows, the message box
// "下载列表为空" and no folder; else the chooser's folder, none when the user cancels (the
// status line then says the run is over).
std::optional<QString> batch_folder(const WindowServices& window, const QList<ListRow>& rows);

// Called on the UI thread with how a row of a batch run fared, by the row's number.
using MarkRow = std::function<void(int number, const RowMark& mark)>;

// Saves every row of `rows` (the list as it was when the run began) into `folder`, top row
// first, one at a time, counting them in the status line and marking each row through
// `mark_row`, and tells how many were saved and how many failed. A row whose media address
// answers with an error status, or with something that is not a recording (an expired link
// does both), is skipped and the run goes on; any other failure ends the run at that row, and
// files already written stay. A row whose file name holds another recording's file, written
// by an earlier row of the same run or by an earlier run, is saved as "<name> (2)", "(3)" and
// so on; the same recording again replaces its file (FolderFiles). A stop of `context` ends the
// run: the row under way leaves no file, it and the rows after it are marked not fetched, and
// the activity line tells the counts. A row's file is synced and named while the next row is
// fetched; a failure there that ends the run requests the stop itself, to end that transfer.
void download_all(const WindowServices& window, TaskReport& report, TaskContext& context,
                  const QList<ListRow>& rows, const QString& folder,
                  const TransferSettings& settings, const MarkRow& mark_row);

} // namespace tervalo
