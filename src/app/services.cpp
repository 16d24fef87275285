#include "app/services.h"

#include "app/activity.h"
#include "app/main_window.h"
#include "system/platform.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// Every worker that has not ended, and the one owner of its thread; touched on the UI thread
// only. A worker that ends hands itself to Qt's deferred deletion; one that stop_workers
// deletes first takes its pending hand-over with it.
std::vector<std::unique_ptr<QThread>>& workers() {
    static std::vector<std::unique_ptr<QThread>> running;
    return running;
}

bool on_ui_thread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs `action` on the UI thread: at once when already there, else soon after, in order.
// Dropped when `context` is gone.
void on_ui(QObject* context, std::function<void()> action) {
    if (!context)
        return;
    if (on_ui_thread())
        action();
    else
        QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}

// Where the folder chooser opens: the folder chosen last, else the user's music folder, where
// recordings belong, else home. A folder that has gone since, or is a file now, is passed
// over: the chooser would offer it as the answer, and refuse it.
QString chooser_start(const QString& last_chosen) {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    for (const QString& folder : {last_chosen, music}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

// Qt's folder chooser keeps its history in Qt's own settings file among the user's settings
// (QtProject.conf); this program keeps nothing between runs. Settings files in a resource
// folder, which cannot be written, are dropped without a trace. Where the settings are not
// files (the registry on Windows, preferences on macOS) Qt offers no such way.
void keep_no_settings() {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, u":/tervalo-keeps-no-settings"_s);
}

} // namespace

WindowServices window_services(MainWindow& window) {
    keep_no_settings();
    const QPointer<QMainWindow> tk1 = window.tk1.get();
    const QPointer<QLabel> status = window.download_label;
    return {
        .set_status =
            [status](const QString& text) {
                on_ui(status, [status, text] { status->setText(text); });
            },
        .show_info =
            [tk1](const QString& title, const QString& message) {
                on_ui(tk1, [tk1, title, message] {
                    QMessageBox box(QMessageBox::Information, title, message, QMessageBox::Ok, tk1);
                    box.exec();
                });
            },
        // The last folder chosen lives as long as the window, and is touched on the UI thread only.
        .choose_folder =
            [tk1, last_chosen = std::make_shared<QString>()] {
                Q_ASSERT(on_ui_thread());
                const QString folder = QFileDialog::getExistingDirectory(
                    tk1, u"选择保存文件夹"_s, chooser_start(*last_chosen));
                if (!folder.isEmpty())
                    *last_chosen = folder;
                return folder;
            },
        .post_to_ui =
            [tk1](std::function<void()> action) {
                if (tk1)
                    QMetaObject::invokeMethod(tk1, std::move(action), Qt::QueuedConnection);
            },
        // The window outlives tk1, which it owns.
        .show_activity =
            [tk1, &window](const ActivityLine& line) {
                on_ui(tk1, [&window, line] { show_activity(window, line); });
            },
    };
}

void run_in_background(std::function<void()> task) {
    Q_ASSERT(on_ui_thread());
    QThread* worker = QThread::create([task = std::move(task)] {
        lower_thread_priority();
        task();
    });
    workers().emplace_back(worker);
    // The worker is the context, so that deleting it drops this call if it is still queued.
    QObject::connect(worker, &QThread::finished, worker, [worker] {
        auto& running = workers();
        const auto owned = std::find_if(running.begin(), running.end(), [worker](const auto& held) {
            return held.get() == worker;
        });
        if (owned != running.end()) {
            owned->release();
            running.erase(owned);
        }
        worker->deleteLater();
    });
    worker->start();
}

std::size_t running_workers() {
    return workers().size();
}

bool stop_workers(std::chrono::milliseconds grace) {
    // Ends a worker's transfer within moments and refuses it any new one.
    for (const auto& worker : workers())
        worker->requestInterruption();
    const QDeadlineTimer deadline(grace);
    bool all_ended = true;
    for (const auto& worker : workers())
        all_ended = worker->wait(deadline) && all_ended;
    if (all_ended)
        workers().clear();
    return all_ended;
}

} // namespace tervalo
