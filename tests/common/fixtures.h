#pragma once

#include "net/failure.h"
#include "net/task_context.h"
#include "tasks/task_report.h"
#include "tasks/window_services.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Pages and a stand-in window for tests of the tasks.
namespace tervalo::test {

// A share page whose script line assigns `data` to window.__DATA__, as it is: it need not be
// JSON, so that pages the service never meant to send can be made.
QByteArray page_with_data(const QByteArray& data);

// A share page of one recording with its data on one script line.
QByteArray song_page_html(const QString& playurl, const QString& playurl_video,
                          const QString& song_name, const QString& nick);

// A singer's home page listing these share ids in order.
QByteArray home_page_html(const QStringList& shareids);

// `rest` after an empty ID3v2 tag: a body that starts as an MP3 file does, which a download
// takes for a recording and saves as it came, whatever follows.
QByteArray after_id3_tag(const QByteArray& rest);

// The kind of Failure that `call` ends with; nullopt when it ends without one.
std::optional<FailureKind> failure_kind(const std::function<void()>& call);

// The context of the transfers a test makes on its own thread, that thread only: one session for
// the whole program, as one task's transfers share theirs, which no stop reaches.
TaskContext& test_thread_task();

// Window services that note what a task asks of the window, for tasks run on the test's
// own thread. Posted actions wait in `posted` until run_posted().
struct RecordingWindow {
    QStringList statuses;
    QList<std::pair<QString, QString>> boxes;
    QString folder; // what the chooser answers; empty: cancelled
    int choosers = 0;
    QList<std::function<void()>> posted;
    QList<ActivityLine> activity;

    WindowServices services();
    void run_posted();
    // The report of a task that runs with these services.
    TaskReport& report();

private:
    std::optional<TaskReport> report_;
};

} // namespace tervalo::test
