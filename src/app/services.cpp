#include "app/services.h"

#include "app/activity.h"
#include "app/main_window.h"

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

#include <memory>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

bool on_ui_thread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs `action` on the UI thread soon after, in the order posted; dropped when `context` is gone
// by then. Whether it is still there is asked on the UI thread, where it is deleted: the
// application object, which outlives both, carries the call.
template <typename Context>
void post_to_ui(const QPointer<Context>& context, std::function<void()> action) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, action = std::move(action)] {
            if (context)
                action();
        },
        Qt::QueuedConnection);
}

// post_to_ui, but at once when already on the UI thread.
template <typename Context>
void on_ui(const QPointer<Context>& context, std::function<void()> action) {
    if (!on_ui_thread())
        post_to_ui(context, std::move(action));
    else if (context)
        action();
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
                    // A message box, too, takes a text that looks like markup for rich text.
                    box.setTextFormat(Qt::PlainText);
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
        .post_to_ui = [tk1](std::function<void()> action) { post_to_ui(tk1, std::move(action)); },
        // The window outlives tk1, which it owns.
        .show_activity =
            [tk1, &window](const ActivityLine& line) {
                on_ui(tk1, [&window, line] { show_activity(window, line); });
            },
    };
}

std::size_t running_workers(const MainWindow& window) {
    return window.workers.running();
}

bool stop_workers(MainWindow& window, std::chrono::milliseconds grace) {
    window.workers.stop();
    return window.workers.wait(QDeadlineTimer(grace));
}

} // namespace tervalo
