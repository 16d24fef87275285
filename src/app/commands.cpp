#include "app/commands.h"

#include "app/main_window.h"
#include "app/tasks.h"
#include "downloads/batch_download.h"
#include "downloads/single_download.h"
#include "list/download_list.h"
#include "pages/share_link.h"

#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// The link in a box, which may hold a whole share message; a box of white space only gives
// empty text, and one without a link its text trimmed.
QString box_text(const QPlainTextEdit* box) {
    return share_link(box->toPlainText());
}

// Adds a row that a worker has read, and clears the single-link box, in one step.
AddRow row_adder(MainWindow& window) {
    return [list = window.list, box = window.input_url](const ListRow& row) {
        list->add(row);
        box->clear();
    };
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
        [services = window.services, folder, url, stall_limit = window.settings.stall_limit] {
            download(services, folder, url, stall_limit);
        });
}

void start_song(MainWindow& window) {
    run_in_background([services = window.services, url = box_text(window.input_url),
                       add_row = row_adder(window), stall_limit = window.settings.stall_limit] {
        add_list(services, url, add_row, stall_limit);
    });
}

void start_user(MainWindow& window) {
    run_in_background([services = window.services, link = box_text(window.input_user_url),
                       settings = window.settings, add_row = row_adder(window)] {
        find_user_song(services, link, settings.song_page_base, add_row, settings.stall_limit);
    });
}

void del_select(MainWindow& window) {
    QList<int> positions;
    for (const QModelIndex& selected : window.tree->selectionModel()->selectedRows())
        positions.append(selected.row());
    window.list->remove(positions);
}

void empty(MainWindow& window) {
    window.list->clear();
}

void download_all_start(MainWindow& window) {
    // The run covers the rows present now; rows added or deleted meanwhile do not change it.
    run_in_background(
        [services = window.services, rows = window.list->rows(),
         stall_limit = window.settings.stall_limit] { download_all(services, rows, stall_limit); });
}

void bind_commands(MainWindow& window) {
    bind(window.add_button, window, start_song);
    bind(window.start_button, window, test);
    bind(window.start_user_button, window, start_user);
    bind(window.del_select_button, window, del_select);
    bind(window.del_all_button, window, empty);
    bind(window.download_all_button, window, download_all_start);

    // The Delete key does on the list what "删除选中" does; only there, so that in a text box it
    // still deletes text.
    auto* delete_key = new QShortcut(QKeySequence(QKeySequence::Delete), window.tree);
    delete_key->setContext(Qt::WidgetShortcut);
#ifdef Q_OS_MACOS
    // The key labelled "delete" on a Mac keyboard.
    delete_key->setKeys({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
#endif
    QObject::connect(delete_key, &QShortcut::activated, window.tree,
                     [&window] { run_guarded([&] { del_select(window); }); });
}

} // namespace tervalo
