#include "system/taskbar.h"

#if defined(Q_OS_WIN)
#include <qt_windows.h>

#include <shobjidl.h>
#endif

namespace tervalo {

#if defined(Q_OS_WIN)
namespace {

// The shell's taskbar object, made once on the UI thread, where Qt has set up COM; none when the
// shell offers none (no Explorer, as under Wine at times).
ITaskbarList3* taskbar() {
    static ITaskbarList3* const list = [] {
        ITaskbarList3* made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void**>(&made))))
            return static_cast<ITaskbarList3*>(nullptr);
        if (FAILED(made->HrInit())) {
            made->Release();
            return static_cast<ITaskbarList3*>(nullptr);
        }
        return made;
    }();
    return list;
}

} // namespace

void show_taskbar_progress(quintptr window, TaskbarProgress state, int percent) {
    ITaskbarList3* const list = taskbar();
    if (!list)
        return;
    const auto handle = reinterpret_cast<HWND>(window);
    switch (state) {
    case TaskbarProgress::none:
        list->SetProgressState(handle, TBPF_NOPROGRESS);
        return;
    case TaskbarProgress::unknown:
        list->SetProgressState(handle, TBPF_INDETERMINATE);
        return;
    case TaskbarProgress::value:
        list->SetProgressState(handle, TBPF_NORMAL);
        list->SetProgressValue(handle, ULONGLONG(qBound(0, percent, 100)), 100);
        return;
    case TaskbarProgress::failed:
        // A full red bar: the button tells of the failure until the next task begins.
        list->SetProgressState(handle, TBPF_ERROR);
        list->SetProgressValue(handle, 100, 100);
        return;
    }
}

void flash_taskbar_button(quintptr window) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = reinterpret_cast<HWND>(window);
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
}
#else
void show_taskbar_progress(quintptr, TaskbarProgress, int) {}

void flash_taskbar_button(quintptr) {}
#endif

} // namespace tervalo
