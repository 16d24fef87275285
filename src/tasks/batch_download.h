#pragma once

#include "engine/failure_policy.h"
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

// How many rows a batch run fetches at once, and what their failures mean.
struct BatchSettings {
    // With one, no row after the one under way is asked for before that row's fetch has ended.
    int jobs = 3;
    FailurePolicy policy = FailurePolicy::window_list();
};

// Saves every row of `rows` (the list as it was when the run began) into `folder` through the
// engine (run_saves), on workers beside the calling one: up to settings.jobs rows are fetched
// at once, and each is synced and named in the rows' order while later rows are fetched. The
// status line counts the rows and `mark_row` marks each, in the rows' order, and the activity
// line tells how many were saved and how many failed. By settings.policy (the window's own by
// default) a row whose media address answers with an error status, or with something that is
// not a recording (an expired link does both), is skipped and the run goes on; any other
// failure ends the run at that row: it is the task's failure, files already written stay, and
// no row after it leaves a file. A row whose file name holds another recording's file, written
// by an earlier row of the same run or by an earlier run, is saved as "<name> (2)", "(3)" and
// so on; the same recording again replaces its file (FolderFiles). A stop of `context` ends the
// run: the rows under way leave no file, the first of them and the rows after it are marked
// not fetched, and the activity line tells the counts.
void download_all(const WindowServices& window, TaskReport& report, TaskContext& context,
                  const QList<ListRow>& rows, const QString& folder,
                  const TransferSettings& transfer, const MarkRow& mark_row,
                  const BatchSettings& settings = {});

} // namespace tervalo
