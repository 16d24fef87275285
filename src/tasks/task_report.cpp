#include "tasks/task_report.h"

#include <QElapsedTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace tervalo {

Q_LOGGING_CATEGORY(task_log, "tervalo.tasks", QtFatalMsg)

namespace {

// How long the activity line keeps one progress figure before the next, at the least.
constexpr qint64 progress_interval_ms = 100;

} // namespace

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

Progress
throttled_progress(std::function<void(qint64 received, qint64 total, qint64 elapsed_ms)> show) {
    auto clock = std::make_shared<QElapsedTimer>();
    auto last_shown = std::make_shared<qint64>(-progress_interval_ms);
    clock->start();
    return [show = std::move(show), clock, last_shown](qint64 received, qint64 total) {
        const qint64 now = clock->elapsed();
        const bool complete = total >= 0 && received >= total;
        if (now - *last_shown < progress_interval_ms && !complete)
            return;
        *last_shown = now;
        show(received, total, now);
    };
}

QString failure_sentence(const Failure& failure) {
    switch (failure.kind) {
    case FailureKind::not_web_address:
        return u"没有找到链接"_s;
    case FailureKind::page_unreadable:
        return u"无法读取分享页面，请检查链接和网络"_s;
    case FailureKind::no_recording_data:
        return u"页面里没有找到录音信息，链接可能不是K歌分享链接"_s;
    case FailureKind::unreachable:
        return u"无法连接录音地址，请检查网络"_s;
    case FailureKind::media_status:
        return u"录音地址返回 %1，链接可能已过期"_s.arg(failure.number);
    case FailureKind::stalled:
        return u"%1 秒没有收到数据，已停止"_s.arg(failure.number);
    case FailureKind::too_slow:
        return u"网速太慢，已停止"_s;
    case FailureKind::cut_off:
        return u"下载不完整，连接中途断开"_s;
    case FailureKind::cannot_write:
        return u"无法写入文件（磁盘已满、没有权限或文件夹已不在）"_s;
    case FailureKind::stopped:
        return u"已停止"_s;
    case FailureKind::unexpected:
        return u"发生了意外的错误"_s;
    }
    return u"发生了意外的错误"_s;
}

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

bool run_task(const std::function<void()>& task,
              const std::function<void(const Failure& failure)>& failed) {
    try {
        task();
        return true;
    } catch (const Failure& failure) {
        failed(failure);
    } catch (const std::exception& error) {
        failed(Failure(FailureKind::unexpected, QString::fromLocal8Bit(error.what())));
    }
    return false;
}

void run_task(TaskReport& report, const std::function<void()>& task) {
    run_task(task, [&report](const Failure& failure) { report.failed(failure); });
}

} // namespace tervalo
