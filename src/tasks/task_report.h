#pragma once

#include "net/failure.h"
#include "net/http_get.h"
#include "net/progress.h"
#include "net/run_task.h"
#include "tasks/window_services.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <utility>

namespace tervalo {

// Failures of tasks, with their technical messages. Off unless QT_LOGGING_RULES turns it on
// ("tervalo.tasks=true"), so that by default the program writes no log.
Q_DECLARE_LOGGING_CATEGORY(task_log)

// How one task tells the user what it is doing and how it ended, on the activity line. Its
// failure words are set and read one thread at a time: the task's own, or the threads of the
// run of saves it waits for (a batch's rows begin on them); what it shows may come from any
// thread.
class TaskReport {
public:
    // `failure_heading` stands before the reason when the task fails, e.g. "下载失败：".
    TaskReport(WindowServices window, QString failure_heading);

    // From now on a failure reads `heading`, the reason, then `tail`.
    void set_failure_words(QString heading, QString tail = {});

    // Progress for a transfer: `lead`, the file's `name`, megabytes received of the total, the
    // percentage when the total is known, and the speed. Shown at most about ten times a second.
    Progress transfer_progress(QString lead, QString name);
    // One figure of such a transfer, `elapsed_ms` since it began, shown now.
    void show_transfer(const QString& lead, const QString& name, qint64 received, qint64 total,
                       qint64 elapsed_ms) const;

    void note(const QString& text);
    // `text` then `name`, such as "已添加到列表：" and the song.
    void note(const QString& text, const QString& name);
    // `text` then `name`, with a link that opens `folder` unless it is empty.
    void done(const QString& text, const QString& name, const QString& folder);
    // `text` of a task that ended before its end, with an empty bar and a link that opens
    // `folder` unless it is empty.
    void ended_early(const QString& text, const QString& folder);
    // A failure of `kind` reads `hint` after its sentence, such as where the link belongs.
    void add_hint(FailureKind kind, QString hint);
    // Tells the failure, in red, and records it in task_log.
    void failed(const Failure& failure);

private:
    WindowServices window_;
    QString failure_heading_;
    QString failure_tail_;
    QList<std::pair<FailureKind, QString>> hints_;
};

// run_task, telling a failure through `report`. True when the task ran to its end.
bool run_task(TaskReport& report, const std::function<void()>& task);

} // namespace tervalo
