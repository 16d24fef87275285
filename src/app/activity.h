#pragma once

#include "tasks/window_services.h"

class QWidget;

namespace tervalo {

struct MainWindow;

// The band between the "作者" row and the home-page heading: inner area y 192-226, x 20-350.
inline constexpr int activity_top = 192;
inline constexpr int activity_bottom = 226;
inline constexpr int activity_left = 20;
inline constexpr int activity_right = 350;

// Places the activity line's thin progress bar, its text and its "打开文件夹" link, all empty.
void place_activity_line(MainWindow& window, QWidget* parent);

// Shows `line` in place of what the activity line showed. UI thread only.
void show_activity(MainWindow& window, const ActivityLine& line);

} // namespace tervalo
