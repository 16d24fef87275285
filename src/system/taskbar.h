#pragma once

#include <QtGlobal>

// The window's button on the taskbar, as Windows users know it from their downloads: a progress
// bar on the button while a download or a batch runs, red once one failed, and a flash when a
// run ends while the user is in another window. Windows only; elsewhere these do nothing.
// `window` is the native handle of the window's top level (QWidget::winId()). UI thread only.
namespace tervalo {

enum class TaskbarProgress {
    none,    // nothing under way
    value,   // a transfer at `percent`
    unknown, // a transfer whose size is not known yet: the bar moves without a value
    failed,  // the latest task failed
};

void show_taskbar_progress(quintptr window, TaskbarProgress state, int percent = 0);

// Flashes the button until the window comes to the front.
void flash_taskbar_button(quintptr window);

} // namespace tervalo
