#pragma once

#include <memory>

class QMenu;

namespace tervalo {

struct MainWindow;

// The list's context menu, on the selected rows in list order: "重新下载", "打开文件",
// "打开所在文件夹", "复制分享链接", "复制录音地址", "删除", and "停止" while a task runs. What does
// not apply to the selection is there but disabled. UI thread only.
std::unique_ptr<QMenu> row_menu(MainWindow& window);

// Opens row_menu on a right-click, the Menu key or Shift+F10 on the list, and a saved row's file
// on a double-click.
void bind_row_actions(MainWindow& window);

} // namespace tervalo
