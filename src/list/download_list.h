#pragma once

#include "pages/share_page.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

// The download list: recordings waiting for a batch download, numbered by a running counter.
namespace tervalo {

// One row. The table shows it in the columns "编号" (the number), "链接" (the media address),
// "歌曲信息" (song name, "-", nickname) and "格式" ("音频" or "视频").
struct ListRow {
    int number = 0; // the row's running number
    Recording recording;

    friend bool operator==(const ListRow&, const ListRow&) = default;
};

// How a row fared in the latest batch run that covered it, shown in its "编号" cell.
// not_fetched: the run was stopped before the row's recording was saved.
enum class RowState { none, saving, saved, failed, not_fetched };

struct RowMark {
    RowState state = RowState::none;
    QString detail{}; // the saved file's path, or why the row failed
    QString folder{}; // the folder the run saved into
};

// The role under which the "编号" cell gives its row's RowState, as an int, for the view to draw.
inline constexpr int row_state_role = Qt::UserRole;

// What the "格式" column shows for a kind of media.
QString format_label(MediaKind kind);

// How much of a cell's value the table shows: far more than a column holds. A view lays out
// the whole text it is given, a page can make a value millions of characters long, and laying
// that out holds the UI thread for minutes.
inline constexpr qsizetype shown_characters = 1000;

// What a tooltip is given so that it shows `text` as it is. A tooltip takes a text that looks
// like markup for rich text: it would show a page's tags as formatting and its entities as the
// characters they stand for, and load the files that its images name, on the UI thread. Such a
// text goes escaped, in a paragraph that keeps its spaces; a text without '<' or '&' never looks
// like markup, and goes as it is.
QString tooltip_text(const QString& text);

// The rows in display order and the two counters. Lives on the UI thread; the table view
// shows it, each cell cut to its first shown_characters.
class DownloadList : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Numbers `recording` with `count`, inserts it at `index` (the end) and moves both counters
    // on.
    void add(const Recording& recording);
    // Removes the rows at these positions; the counters stay, so numbers are never reused.
    void remove(QList<int> positions);
    void clear();
    const QList<ListRow>& rows() const { return rows_; }
    // Marks the row numbered `number`; a row deleted meanwhile is passed over.
    void mark(int number, const RowMark& mark);
    // The mark of the row numbered `number`: none when no run has marked it.
    RowMark mark_of(int number) const { return marks_.value(number); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<ListRow> rows_;
    QHash<int, RowMark> marks_; // by row number
    int count_ = 1;             // the number the next row gets
    int index_ = 0;             // where the next row goes; never below the number of rows
};

} // namespace tervalo
