#include "app/commands.h"

#include "app/main_window.h"
#include "app/tasks.h"
#include "downloads/single_download.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// The whole text of a box without white space at either end.
QString box_text(const QPlainTextEdit* box) {
    return box->toPlainText().trimmed();
}

void bind(QPushButton* button, MainWindow& window, void (*command)(MainWindow&)) {
    QObject::connect(button, &QPushButton::clicked, button,
                     [&window, command] { run_guarded([&] { command(window); }); });
}

} // namespace

void test(MainWindow& window) {
    const QString url = box_text(window.input_url);
    if (url.isEmpty()) {
        window.services.show_info(u"错误操作"_s, u"请输入链接地址"_s);
        return;
    }
    const QString folder = window.services.choose_folder();
    if (folder.isEmpty())
        return;
    run_in_background(
        [services = window.services, folder, url] { download(services, folder, url); });
}

void bind_commands(MainWindow& window) {
    bind(window.start_button, window, test);
}

} // namespace tervalo
