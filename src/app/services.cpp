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
#include <QStandardPaths>
#include <QThread>

#include <vector>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// Running workers; touched on the UI thread only.
std::vector<QThread*>& workers() {
    static std::vector<QThread*> running;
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

} // namespace

WindowServices window_services(MainWindow& window) {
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
    workers().push_back(worker);
    QObject::connect(worker, &QThread::finished, QCoreApplication::instance(), [worker] {
        std::erase(workers(), worker);
        worker->deleteLater();
    });
    worker->start();
}

std::size_t running_workers() {
    return workers().size();
}

bool stop_workers(std::chrono::milliseconds grace) {
    // quit() ends a worker's waiting transfer and refuses it any new one.
    for (QThread* worker : workers()) {
        worker->requestInterruption();
        worker->quit();
    }
    const QDeadlineTimer deadline(grace);
    bool all_ended = true;
    for (QThread* worker : workers())
        all_ended = worker->wait(deadline) && all_ended;
    if (!all_ended)
        return false;
    for (QThread* worker : workers())
        delete worker;
    workers().clear();
    return true;
}

} // namespace tervalo
