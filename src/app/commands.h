#pragma once

// The commands that the buttons run, on the UI thread.
namespace tervalo {

struct MainWindow;

// "解析下载": saves the recording behind the link in the single-link box into a chosen folder.
void test(MainWindow& window);

// Connects every button to its command.
void bind_commands(MainWindow& window);

} // namespace tervalo
