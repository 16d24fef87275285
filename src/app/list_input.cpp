#include "app/list_input.h"

#include "app/commands.h"
#include "app/main_window.h"
#include "list/download_list.h"
#include "tasks/tasks.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStringConverter>
#include <QStringList>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

bool is_text_file(const QUrl& url) {
    // Only a regular file: opening a named pipe would wait for a writer.
    const QFileInfo file(url.toLocalFile());
    return file.isFile() && file.suffix().compare(u"txt"_s, Qt::CaseInsensitive) == 0;
}

// A file manager's data names files; a browser's or a chat program's brings text, with the
// links it holds also as addresses at times.
bool names_files(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.cbegin(), urls.cend(),
                       [](const QUrl& url) { return url.isLocalFile(); });
}

// Whether offered_text brings anything, short of reading the files.
bool offers_text(const QMimeData& data) {
    if (!names_files(data))
        return data.hasText() || data.hasUrls();
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.cbegin(), urls.cend(),
                       [](const QUrl& url) { return !url.isLocalFile() || is_text_file(url); });
}

QString text_file_contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The decoder drops a byte order mark at the start.
    return QStringDecoder(QStringConverter::Utf8).decode(file.read(dropped_file_limit));
}

// Takes what drags from outside `area` bring to its viewport, when they bring text, and hands
// it to `take`; a drag within `area` (text moved inside a box) is left to the area.
class DropTaker : public QObject {
public:
    DropTaker(QAbstractScrollArea* area, std::function<void(const QString& text)> take)
        : QObject(area)
        , area_(area)
        , take_(std::move(take)) {
        area->viewport()->setAcceptDrops(true);
        area->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
            event->type() != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        if (const auto* source = qobject_cast<const QWidget*>(drop->source());
            source && (source == area_ || area_->isAncestorOf(source)))
            return false;
        // Looked at once a drag comes in, not at every move: a file on a network share may
        // take its time to answer.
        if (event->type() == QEvent::DragEnter)
            offered_ = offers_text(*drop->mimeData());
        if (event->type() != QEvent::Drop) {
            if (offered_)
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        const QString text = offered_text(*drop->mimeData());
        if (text.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        take_(text);
        return true;
    }

private:
    QAbstractScrollArea* area_;
    std::function<void(const QString& text)> take_;
    bool offered_ = false; // the drag under way brings text
};

// Starts add_links for `text`; `all_added` runs on the UI thread once every link was added.
void start_adding(MainWindow& window, const QString& text, std::function<void()> all_added) {
    start_task(
        window, u"添加失败："_s,
        [services = window.services, text, transfer = window.settings.transfer,
         add_row = [list = window.list](const Recording& recording) { list->add(recording); },
         all_added = std::move(all_added)](TaskReport& report, TaskContext& context) {
            if (add_links(services, report, context, text, add_row, transfer) && all_added)
                services.post_to_ui(all_added);
        });
}

} // namespace

QString offered_text(const QMimeData& data) {
    if (!names_files(data) && data.hasText())
        return data.text();
    QStringList parts;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            parts.append(url.toString());
        else if (is_text_file(url))
            parts.append(text_file_contents(url.toLocalFile()));
    }
    return parts.join(u'\n');
}

void add_links_to_list(MainWindow& window, const QString& text) {
    start_adding(window, text, {});
}

void add_links_from_box(MainWindow& window) {
    start_adding(window, window.input_url->toPlainText(),
                 [box = window.input_url] { box->clear(); });
}

void bind_list_input(MainWindow& window) {
    // Only on the list: in a text box Ctrl+V pastes into the box.
    auto* paste_key = new QShortcut(QKeySequence::Paste, window.tree);
    paste_key->setContext(Qt::WidgetShortcut);
    QObject::connect(paste_key, &QShortcut::activated, window.tree, [&window] {
        if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
            add_links_to_list(window, offered_text(*data));
    });
    new DropTaker(window.tree, [&window](const QString& text) { add_links_to_list(window, text); });
    new DropTaker(window.input_url,
                  [box = window.input_url](const QString& text) { box->setPlainText(text); });
}

} // namespace tervalo
