#include "tasks/task_report.h"

using namespace Qt::StringLiterals;

namespace tervalo {

Q_LOGGING_CATEGORY(task_log, "tervalo.tasks", QtFatalMsg)

TaskReport::TaskReport(WindowServices window, QString failure_heading)
    : window_(std::move(window))
    , failure_heading_(std::move(failure_heading)) {}

void TaskReport::set_failure_words(QString heading, QString tail) {
    failure_heading_ = std::move(heading);
    failure_tail_ = std::move(tail);
}

Progress TaskReport::transfer_progress(QString label) {
    return throttled_progress(
        [window = window_, label = std::move(label)](qint64 received, qint64 total, qint64 now) {
            QString text = label + u"  "_s + megabytes(received);
            ActivityLine line;
            if (total > 0) {
                const int percent = int(received * 100 / total);
                text += u" / "_s + megabytes(total) + u" MB  "_s + QString::number(percent) + u'%';
                line.percent = percent;
            } else {
                text += u" MB"_s;
                line.busy = true;
            }
            if (now > 0)
                text += u"  "_s + megabytes(received * 1000 / now) + u" MB/s"_s;
            line.text = text;
            window.show_activity(line);
        });
}

void TaskReport::note(const QString& text) {
    window_.show_activity({.text = text});
}

void TaskReport::done(const QString& text, const QString& folder) {
    window_.show_activity({.text = text, .percent = 100, .folder = folder});
}

void TaskReport::failed(const Failure& failure) {
    qCWarning(task_log).noquote() << failure_heading_ << failure.message();
    window_.show_activity(
        {.text = failure_heading_ + failure_sentence(failure) + failure_tail_, .failed = true});
}

void run_task(TaskReport& report, const std::function<void()>& task) {
    run_task(task, [&report](const Failure& failure) { report.failed(failure); });
}

} // namespace tervalo
