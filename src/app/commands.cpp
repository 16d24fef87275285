#include "app/commands.h"

#include "app/list_input.h"
#include "app/main_window.h"
#include "app/services.h"
#include "list/download_list.h"
#include "net/web_address.h"
#include "pages/share_link.h"
#include "system/platform.h"
#include "tasks/tasks.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>

#include <algorithm>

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
    return [list = window.list, box = window.input_url](const Recording& recording) {
        list->add(recording);
        box->clear();
    };
}

} // namespace

// Starts `task` on a worker with a report of its own, whose failures read `failure_heading`
// and the reason.
void start_task(MainWindow& window, const QString& failure_heading,
                std::function<void(TaskReport& report, TaskContext& context)> task) {
    window.workers.start([services = window.services, failure_heading,
                          task = std::move(task)](TaskContext& context) {
        lower_thread_priority();
        TaskReport report(services, failure_heading);
        // A link of the wrong kind can only have come from the other box.
        report.add_hint(FailureKind::song_page_link, u"，请粘贴到上面的框里"_s);
        report.add_hint(FailureKind::home_page_link, u"，请粘贴到下面的框里"_s);
        run_task(report, [&] { task(report, context); });
    });
}

namespace {

// Runs a command on the UI thread; a failure ends it and is told like a task's.
void run_command(MainWindow& window, void (*command)(MainWindow&)) {
    TaskReport report(window.services, u"操作失败："_s);
    run_task(report, [&] { command(window); });
}

// Enter on `watched` presses `button`: on a button, as Space does; in a text box, the box's
// button, so that Enter starts what the link is for. Shift+Enter still breaks a box's line.
class EnterPresses : public QObject {
public:
    EnterPresses(QWidget* watched, QPushButton* button)
        : QObject(watched)
        , button_(button) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        button_->click();
        return true;
    }

private:
    QPushButton* button_;
};

void bind(QPushButton* button, MainWindow& window, void (*command)(MainWindow&)) {
    new EnterPresses(button, button);
    QObject::connect(button, &QPushButton::clicked, button,
                     [&window, command] { run_command(window, command); });
}

} // namespace

void test(MainWindow& window) {
    const QString url = box_text(window.input_url);
    if (url.isEmpty()) {
        window.services.show_info(u"错误操作"_s, u"请输入链接地址"_s);
        return;
    }
    // Text without a link fails here, as its task would, before the chooser asks for a folder.
    TaskReport report(window.services, u"下载失败："_s);
    if (!run_task(report, [&] { web_address(url); }))
        return;
    const QString folder = window.services.choose_folder();
    if (folder.isEmpty())
        return;
    start_task(window, u"下载失败："_s,
               [services = window.services, folder, url,
                transfer = window.settings.transfer](TaskReport& report, TaskContext& context) {
                   download(services, report, context, folder, url, transfer);
               });
}

void start_song(MainWindow& window) {
    if (share_links(window.input_url->toPlainText()).size() > 1) {
        add_links_from_box(window);
        return;
    }
    start_task(window, u"添加失败："_s,
               [services = window.services, url = box_text(window.input_url),
                add_row = row_adder(window),
                transfer = window.settings.transfer](TaskReport& report, TaskContext& context) {
                   add_one(services, report, context, url, add_row, transfer);
               });
}

void start_user(MainWindow& window) {
    start_task(window, u"读取主页失败："_s,
               [services = window.services, link = box_text(window.input_user_url),
                settings = window.settings,
                add_row = row_adder(window)](TaskReport& report, TaskContext& context) {
                   find_user_song(services, report, context, link, settings.song_page_base, add_row,
                                  settings.transfer);
               });
}

void del_select(MainWindow& window) {
    QList<int> positions;
    for (const QModelIndex& selected : window.tree->selectionModel()->selectedRows())
        positions.append(selected.row());
    window.list->remove(positions);
    // The row that takes the first deleted one's place, or the last row, is selected and made
    // current, so that Delete goes on deleting.
    if (positions.isEmpty() || window.list->rowCount() == 0)
        return;
    const int row = std::min(*std::min_element(positions.cbegin(), positions.cend()),
                             window.list->rowCount() - 1);
    window.tree->selectionModel()->setCurrentIndex(window.list->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
}

void empty(MainWindow& window) {
    window.list->clear();
}

void download_all_start(MainWindow& window) {
    // The run covers the rows present now; rows added or deleted meanwhile do not change it.
    const QList<ListRow> rows = window.list->rows();
    if (const std::optional<QString> folder = batch_folder(window.services, rows))
        start_batch(window, rows, *folder);
}

void start_batch(MainWindow& window, const QList<ListRow>& rows, const QString& folder) {
    start_task(window, u"下载失败："_s,
               [services = window.services, rows, folder, settings = window.settings,
                mark_row = [list = window.list](int number, const RowMark& mark) {
                    list->mark(number, mark);
                }](TaskReport& report, TaskContext& context) {
                   download_all(services, report, context, rows, folder, settings.transfer,
                                mark_row, settings.batch);
               });
}

void stop_running(MainWindow& window) {
    window.workers.stop();
}

void bind_commands(MainWindow& window) {
    bind(window.add_button, window, start_song);
    bind(window.start_button, window, test);
    bind(window.start_user_button, window, start_user);
    bind(window.del_select_button, window, del_select);
    bind(window.del_all_button, window, empty);
    bind(window.download_all_button, window, download_all_start);
    new EnterPresses(window.open_folder_button, window.open_folder_button);
    new EnterPresses(window.input_url, window.start_button);
    new EnterPresses(window.input_user_url, window.start_user_button);

    // The Delete key does on the list what "删除选中" does; only there, so that in a text box it
    // still deletes text.
    // Backspace too, for the key labelled "delete" on a Mac keyboard.
    auto* delete_key = new QShortcut(window.tree);
    delete_key->setKeys({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    delete_key->setContext(Qt::WidgetShortcut);
    QObject::connect(delete_key, &QShortcut::activated, window.tree,
                     [&window] { run_command(window, del_select); });

    // Esc anywhere in the window stops what runs; a dialog takes its own Esc first.
    auto* stop_key = new QShortcut(QKeySequence(Qt::Key_Escape), window.tk1.get());
    QObject::connect(stop_key, &QShortcut::activated, window.tk1.get(),
                     [&window] { stop_running(window); });
    bind_list_input(window);
}

} // namespace tervalo
