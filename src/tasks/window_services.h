#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tervalo {

// What the activity line under the left column shows: the latest event of any task.
struct ActivityLine {
    QString text;
    std::optional<int> percent{}; // the bar, 0 to 100; none: the bar is empty
    bool busy = false;            // the bar moves without a value: the size is not known
    bool failed = false;          // the text is a failure, shown in red
    QString folder{};             // when set, a link beside the text opens this folder
};

// How commands and workers' tasks reach the window. Each call but choose_folder may come from
// any thread; the window carries it out on the UI thread.
struct WindowServices {
    // Replaces the status line's text; one thread's changes keep their order.
    std::function<void(const QString& text)> set_status;
    // A modal information box; the worker does not wait for it.
    std::function<void(const QString& title, const QString& message)> show_info;
    // The folder chooser; empty when the user cancels. UI thread only.
    std::function<QString()> choose_folder;
    // Hands a change of the window or the list to the UI thread, in the order posted.
    std::function<void(std::function<void()> action)> post_to_ui;
    // Replaces the activity line; one thread's changes keep their order.
    std::function<void(const ActivityLine& line)> show_activity;
};

} // namespace tervalo
