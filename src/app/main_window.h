#pragma once

#include "net/http_get.h"
#include "net/workers.h"
#include "tasks/batch_download.h"
#include "tasks/window_services.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QMainWindow;
class QMenuBar;
class QProgressBar;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTimer;
class QTreeView;

namespace tervalo {

class DownloadList;

// What the window is set up with: the two settings of the build, the limits of transfers, and
// how the list's batch runs go.
struct Settings {
    QString song_page_base; // scheme and host of the service's song pages
    QString forum_address;  // the forum's home page, opened from the menu
    TransferSettings transfer{};
    BatchSettings batch{};
};

inline constexpr QSize inner_size{760, 380};
inline constexpr int visible_list_rows = 14;

// The one main window and every widget on it. The widgets belong to tk1; the commands and
// the window services reach them through these pointers.
struct MainWindow {
    Settings settings;
    std::unique_ptr<QMainWindow> tk1;
    QMenuBar* menubar = nullptr;

    QLabel* input_label = nullptr;
    QPlainTextEdit* input_url = nullptr;
    QLabel* tip_label = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* start_button = nullptr;
    QLabel* tip5_label = nullptr;
    QLabel* tip3_label = nullptr;
    QLabel* tip4_label = nullptr;
    QLabel* input_user_label = nullptr;
    QPlainTextEdit* input_user_url = nullptr;
    QPushButton* start_user_button = nullptr;
    QLabel* tip7_label = nullptr;
    QTreeView* tree = nullptr;
    QScrollBar* vsb = nullptr;
    QPushButton* del_select_button = nullptr;
    QPushButton* del_all_button = nullptr;
    QPushButton* download_all_button = nullptr;
    QLabel* quillfen_label = nullptr;
    QLabel* download_label = nullptr;

    // The activity line: what the latest task is doing, or how it ended.
    QProgressBar* activity_bar = nullptr;
    QLabel* activity_label = nullptr;
    QPushButton* open_folder_button = nullptr; // "打开文件夹", shown after a download was saved
    QString activity_folder;                   // the folder that open_folder_button opens
    ActivityLine activity_shown;               // what the activity line shows now
    QTimer* activity_stall_timer = nullptr;    // runs while a transfer's figures come in
    std::optional<ActivityLine> activity_held; // figures that wait to be shown
    QTimer* activity_held_timer = nullptr;     // shows activity_held when its wait is over
    QElapsedTimer activity_figures_shown;      // since a transfer's figures were last shown
    QElapsedTimer activity_announced;          // since the label's accessible name last changed
    bool taskbar_running = false;              // the taskbar button shows a transfer under way
    QElapsedTimer run_clock;                   // since the transfers under way began

    DownloadList* list = nullptr; // the rows that tree shows

    WindowServices services;

    // Last, so that it goes first: destroying the window stops its workers and waits for them
    // before anything they reach is gone.
    Workers workers;

    MainWindow();
    ~MainWindow();
};

// Top-left corner that centres a window of `window` size on a screen of `screen` size; each
// half is truncated toward zero.
QPoint centred_position(QSize screen, QSize window);

// Builds the window, centred on the primary screen, with every widget in place and the
// buttons bound to their commands. The caller shows it.
std::unique_ptr<MainWindow> build_main_window(const Settings& settings);

// Shows `window` and runs the event loop until the user closes it. Workers still running then
// end their transfers at once, their temporary files going with them; one stuck beyond a
// short grace period must not keep the closed program alive, so the process ends without it,
// once every temporary file still in use is removed. Returns the exit code.
int run_main_window(MainWindow& window);

// Opens the forum's home page in the default browser; where no browser can be opened, copies
// its address to the clipboard and says so on the activity line.
void go_url(const MainWindow& window);

} // namespace tervalo
