#pragma once

#include "tasks/window_services.h"

#include <QString>

class QWidget;

namespace tervalo {

struct MainWindow;

// The band between the "作者" row and the home-page heading: inner area y 192-226, x 20-350.
inline constexpr int activity_top = 192;
inline constexpr int activity_bottom = 226;
inline constexpr int activity_left = 20;
inline constexpr int activity_right = 350;

// The red of a failure: darker than the red of the window's own labels, so that small text
// stays readable on the window's grey (a contrast of at least 4.5:1).
inline const QString failure_red = QStringLiteral("#C00000");

// How long a transfer may go without a figure before the line says it waits for data.
inline constexpr int waiting_for_data_ms = 2000;
// How often, at most, the line shows a transfer's figures, of all transfers together.
inline constexpr int figures_interval_ms = 100;
// How often, at most, a screen reader hears a transfer's figures.
inline constexpr int progress_announcement_ms = 5000;

// Places the activity line's thin progress bar, its text and its "打开文件夹" button, all empty.
void place_activity_line(MainWindow& window, QWidget* parent);

// Shows `line` in place of what the activity line showed; a transfer's figures may wait up to
// figures_interval_ms, and are dropped for later ones. UI thread only.
void show_activity(MainWindow& window, const ActivityLine& line);

} // namespace tervalo
