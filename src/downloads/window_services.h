#pragma once

#include <QString>

#include <functional>

namespace tervalo {

// How a worker's task reaches the window. Each call may come from any thread; the window
// carries it out on the UI thread.
struct WindowServices {
    // Replaces the status line's text; one thread's changes keep their order.
    std::function<void(const QString& text)> set_status;
    // A modal information box; the worker does not wait for it.
    std::function<void(const QString& title, const QString& message)> show_info;
    // The folder chooser; the worker waits for the answer, empty when the user cancels.
    std::function<QString()> choose_folder;
    // Hands a change of the window or the list to the UI thread, in the order posted.
    std::function<void(std::function<void()> action)> post_to_ui;
};

} // namespace tervalo
