/*
 * Turns a task's progress and outcome into ActivityLine values, each of which replaces the one
 * shown before. set_failure_words and add_hint show nothing; they store words that failed joins to
 * the failure's sentence, which happens when run_task hands it a Failure. Throttled and immediate
 * transfer figures are built by the same helper, so they read alike.
 */
#include "tasks/task_report.h"

using namespace Qt::StringLiterals;

namespace tervalo {

// The threshold is QtFatalMsg, so the warning written in failed is dropped until a logging rule
// enables the category.
Q_LOGGING_CATEGORY(task_log, "tervalo.tasks", QtFatalMsg)

TaskReport::TaskReport(WindowServices window, QString failure_heading)
    : window_(std::move(window))
    , failure_heading_(std::move(failure_heading)) {}

void TaskReport::set_failure_words(QString heading, QString tail) {
    // Both parts are replaced together: a call without a tail clears the tail set earlier.
    failure_heading_ = std::move(heading);
    failure_tail_ = std::move(tail);
}

namespace {

// The activity line of a transfer's figure.
ActivityLine transfer_line(const QString& lead, const QString& name, qint64 received, qint64 total,
                           qint64 elapsed_ms) {
    ActivityLine line{.text = u"  "_s + megabytes(received),
                      .lead = lead,
                      .name = name,
                      .speed = speed_figure(received, elapsed_ms),
                      .progress = true};
    // A total of zero or less means the size is not known; the test also keeps the division below
    // from dividing by zero.
    if (total > 0) {
        // Multiplying before dividing keeps the fraction that integer division would lose: 3 of 8
        // bytes gives 300 / 8 = 37, rounded down.
        const int percent = int(received * 100 / total);
        line.text += u" / "_s + megabytes(total) + u" MB  "_s + QString::number(percent) + u'%';
        line.percent = percent;
    } else {
        line.text += u" MB"_s;
        line.busy = true;
    }
    return line;
}

} // namespace

Progress TaskReport::transfer_progress(QString lead, QString name) {
    // The callback owns copies of the window's functions and both texts, so it does not depend on
    // this report staying alive.
    return throttled_progress([window = window_, lead = std::move(lead), name = std::move(name)](
                                  qint64 received, qint64 total, qint64, qint64 now) {
        window.show_activity(transfer_line(lead, name, received, total, now));
    });
}

void TaskReport::show_transfer(const QString& lead, const QString& name, qint64 received,
                               qint64 total, qint64 elapsed_ms) const {
    window_.show_activity(transfer_line(lead, name, received, total, elapsed_ms));
}

void TaskReport::note(const QString& text) {
    window_.show_activity({.text = text});
}

void TaskReport::note(const QString& text, const QString& name) {
    window_.show_activity({.text = {}, .lead = text, .name = name});
}

void TaskReport::done(const QString& text, const QString& name, const QString& folder) {
    window_.show_activity(
        {.text = {}, .percent = 100, .folder = folder, .lead = text, .name = name});
}

void TaskReport::ended_early(const QString& text, const QString& folder) {
    window_.show_activity({.text = text, .folder = folder});
}

void TaskReport::add_hint(FailureKind kind, QString hint) {
    hints_.append({kind, std::move(hint)});
}

void TaskReport::failed(const Failure& failure) {
    qCWarning(task_log).noquote() << failure_heading_ << failure.message();
    // The user asked for it: no failure to tell in red.
    if (failure.kind == FailureKind::stopped) {
        // A stop is shown as a plain note, without the heading, hints or tail, though the log line
        // above has already been written for it.
        note(failure_sentence(failure));
        return;
    }
    QString reason = failure_sentence(failure);
    // Every hint stored for this kind is appended, in the order added, and the tail follows the
    // last one.
    for (const auto& [kind, hint] : std::as_const(hints_)) {
        if (kind == failure.kind)
            reason += hint;
    }
    window_.show_activity({.text = failure_heading_ + reason + failure_tail_, .failed = true});
}

bool run_task(TaskReport& report, const std::function<void()>& task) {
    return run_task(task, [&report](const Failure& failure) { report.failed(failure); });
}

} // namespace tervalo
