#pragma once

#include "list/download_list.h"

#include <QList>
#include <QString>

#include <functional>

// The commands that the buttons run, on the UI thread.
namespace tervalo {

struct MainWindow;
class TaskContext;
class TaskReport;

// Starts `task` on a worker with a report of its own, whose failures read `failure_heading`
// and the reason.
void start_task(MainWindow& window, const QString& failure_heading,
                std::function<void(TaskReport& report, TaskContext& context)> task);

// "解析下载": saves the recording behind the link in the single-link box into a chosen folder.
void test(MainWindow& window);
// "添加到列表": adds the recording behind the link in the single-link box to the list.
void start_song(MainWindow& window);
// "解析歌曲": adds every recording of the home page in the home-page box to the list.
void start_user(MainWindow& window);
// "删除选中": removes the selected rows.
void del_select(MainWindow& window);
// "清空列表": removes every row.
void empty(MainWindow& window);
// "全部下载": saves every row of the list into a chosen folder.
void download_all_start(MainWindow& window);

// Saves `rows` into `folder` on a worker, as "全部下载" does with the whole list.
void start_batch(MainWindow& window, const QList<ListRow>& rows, const QString& folder);
// "停止", and Esc: stops every task under way, a batch and a single download among them.
void stop_running(MainWindow& window);

// Connects every button to its command.
void bind_commands(MainWindow& window);

} // namespace tervalo
