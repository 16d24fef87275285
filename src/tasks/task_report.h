#pragma once

#include "pages/failure.h"
#include "pages/http_get.h"
#include "tasks/window_services.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace tervalo {

// Failures of tasks, with their technical messages. Off unless QT_LOGGING_RULES turns it on
// ("tervalo.tasks=true"), so that by default the program writes no log.
Q_DECLARE_LOGGING_CATEGORY(task_log)

// The one short sentence the user reads for a failure, by its kind.
QString failure_sentence(const Failure& failure);

// `bytes` in megabytes with one decimal, as progress shows sizes.
QString megabytes(qint64 bytes);

// A Progress that hands `show` the bytes received, the total (-1 while unknown) and the
// milliseconds since the transfer began, at most about ten times a second and once more when
// the whole body is in: people cannot read more, and each showing costs its reader.
Progress
throttled_progress(std::function<void(qint64 received, qint64 total, qint64 elapsed_ms)> show);

// How one task tells the user what it is doing and how it ended, on the activity line. Lives
// on the task's thread.
class TaskReport {
public:
    // `failure_heading` stands before the reason when the task fails, e.g. "下载失败：".
    TaskReport(WindowServices window, QString failure_heading);

    // From now on a failure reads `heading`, the reason, then `tail`.
    void set_failure_words(QString heading, QString tail = {});

    // Progress for a transfer: `label`, megabytes received of the total, the percentage when
    // the total is known, and the speed. Shown at most about ten times a second.
    Progress transfer_progress(QString label);

    void note(const QString& text);
    // `text` with a link that opens `folder`.
    void done(const QString& text, const QString& folder);
    // Tells the failure, in red, and records it in task_log.
    void failed(const Failure& failure);

private:
    WindowServices window_;
    QString failure_heading_;
    QString failure_tail_;
};

// Runs `task`, the one place where failures stop: a failure ends the task and goes to `failed`
// (any other exception as an unexpected failure); what the task did before stays done. True
// when the task ran to its end.
bool run_task(const std::function<void()>& task,
              const std::function<void(const Failure& failure)>& failed);

// The same, telling a failure through `report`.
void run_task(TaskReport& report, const std::function<void()>& task);

} // namespace tervalo
