#include "app/row_actions.h"

#include "app/commands.h"
#include "app/main_window.h"
#include "app/services.h"
#include "list/download_list.h"
#include "system/file_manager.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// The selected rows, in list order.
QList<ListRow> selected_rows(const MainWindow& window) {
    QList<int> positions;
    for (const QModelIndex& selected : window.tree->selectionModel()->selectedRows())
        positions.append(selected.row());
    std::sort(positions.begin(), positions.end());
    QList<ListRow> rows;
    for (const int position : positions)
        rows.append(window.list->rows().at(position));
    return rows;
}

// The files that `rows` were saved as, in order; rows not saved give none.
QStringList saved_files(const MainWindow& window, const QList<ListRow>& rows) {
    QStringList files;
    for (const ListRow& row : rows) {
        const RowMark mark = window.list->mark_of(row.number);
        if (mark.state == RowState::saved)
            files.append(QDir::fromNativeSeparators(mark.detail));
    }
    return files;
}

void open_files(const MainWindow& window, const QStringList& files) {
    for (const QString& file : files) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            window.services.show_activity({.text = {},
                                           .failed = true,
                                           .lead = u"无法打开文件："_s,
                                           .name = QFileInfo(file).fileName()});
    }
}

// The file manager with `file` selected; where none takes the request, its folder.
void show_in_folder(const MainWindow& window, const QString& file) {
    show_in_file_manager(file, [services = window.services, file] {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath())))
            services.show_activity(
                {.text = {}, .failed = true, .lead = u"无法打开文件夹："_s, .name = file});
    });
}

// Saves `rows` again into the folder their run saved into; when they came from no run, or
// from runs into different folders, or the folder has gone, into one the user chooses.
void save_again(MainWindow& window, const QList<ListRow>& rows) {
    QString folder = window.list->mark_of(rows.first().number).folder;
    for (const ListRow& row : rows) {
        if (window.list->mark_of(row.number).folder != folder)
            folder.clear();
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = window.services.choose_folder();
    if (!folder.isEmpty())
        start_batch(window, rows, folder);
}

void copy_lines(const QStringList& lines) {
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

void open_menu_at(MainWindow& window, const QPoint& global) {
    row_menu(window)->exec(global);
}

// Where a menu opened from the keyboard stands: at the current row, else at the list's top.
QPoint keyboard_menu_position(const MainWindow& window) {
    const QRect current = window.tree->visualRect(window.tree->currentIndex());
    const QPoint local = current.isValid() ? current.center() : QPoint(0, 0);
    return window.tree->viewport()->mapToGlobal(local);
}

} // namespace

std::unique_ptr<QMenu> row_menu(MainWindow& window) {
    auto menu = std::make_unique<QMenu>(window.tree);
    const QList<ListRow> rows = selected_rows(window);
    const QStringList files = saved_files(window, rows);
    const auto add = [&](const QString& text, bool enabled, auto action) {
        QAction* added = menu->addAction(text);
        added->setEnabled(enabled);
        // Run after the menu has closed and on the UI thread: the action may open a dialog.
        QObject::connect(added, &QAction::triggered, window.tree, action, Qt::QueuedConnection);
        return added;
    };
    QStringList share_links;
    QStringList media_addresses;
    for (const ListRow& row : rows) {
        share_links.append(row.recording.page_address);
        media_addresses.append(row.recording.address);
    }
    add(u"重新下载"_s, !rows.isEmpty(), [&window, rows] { save_again(window, rows); });
    add(u"打开文件"_s, !files.isEmpty(), [&window, files] { open_files(window, files); });
    add(u"打开所在文件夹"_s, !files.isEmpty(),
        [&window, files] { show_in_folder(window, files.first()); });
    menu->addSeparator();
    add(u"复制分享链接"_s, !rows.isEmpty(), [share_links] { copy_lines(share_links); });
    add(u"复制录音地址"_s, !rows.isEmpty(), [media_addresses] { copy_lines(media_addresses); });
    menu->addSeparator();
    QAction* remove = add(u"删除"_s, !rows.isEmpty(), [&window] { del_select(window); });
    remove->setShortcut(QKeySequence(QKeySequence::Delete));
    QAction* stop =
        add(u"停止"_s, running_workers(window) > 0, [&window] { stop_running(window); });
    stop->setShortcut(QKeySequence(Qt::Key_Escape));
    return menu;
}

void bind_row_actions(MainWindow& window) {
    QTreeView* tree = window.tree;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QWidget::customContextMenuRequested, tree,
                     [&window](const QPoint& position) {
                         open_menu_at(window, window.tree->viewport()->mapToGlobal(position));
                     });
    // Shift+F10 opens it as Windows has it everywhere; the Menu key reaches the policy above.
    auto* menu_key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), tree);
    menu_key->setContext(Qt::WidgetShortcut);
    QObject::connect(menu_key, &QShortcut::activated, tree,
                     [&window] { open_menu_at(window, keyboard_menu_position(window)); });
    QObject::connect(tree, &QAbstractItemView::doubleClicked, tree,
                     [&window](const QModelIndex& index) {
                         const ListRow& row = window.list->rows().at(index.row());
                         open_files(window, saved_files(window, {row}));
                     });
}

} // namespace tervalo
