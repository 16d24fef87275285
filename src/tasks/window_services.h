#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tervalo {

// What the activity line under the left column shows: the latest event of any task. It reads
// `lead`, `name`, `text`, then `speed`; only `name` is ever shortened to fit, so that the
// reason, the counts and the figures stay whole.
struct ActivityLine {
    QString text;
    std::optional<int> percent{}; // the bar, 0 to 100; none: the bar is empty
    bool busy = false;            // the bar moves without a value: the size is not known
    bool failed = false;          // the text is a failure, shown in red
    QString folder{};             // when set, a link beside the text opens this folder
    QString lead{};               // what stands before the name, e.g. the row's count
    QString name{};               // a file or song name, which may be long
    QString speed{};              // the speed figure of a transfer under way
    bool progress = false;        // a figure of a transfer under way, one of many

    // The line as a whole, as its tooltip and a screen reader give it.
    QString whole() const {
        return lead + name + text + (speed.isEmpty() ? QString() : QStringLiteral("  ") + speed);
    }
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
