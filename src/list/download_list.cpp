#include "list/download_list.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

const QString headings[] = {u"编号"_s, u"链接"_s, u"歌曲信息"_s, u"格式"_s};

QString cell(const ListRow& row, int column) {
    switch (column) {
    case 0:
        return QString::number(row.number);
    case 1:
        return row.recording.address;
    case 2:
        return recording_name(row.recording);
    default:
        return format_label(row.recording.kind);
    }
}

// What the "编号" cell's tooltip and a screen reader say of a marked row.
QString mark_text(const RowMark& mark) {
    switch (mark.state) {
    case RowState::saving:
        return u"正在下载"_s;
    case RowState::saved:
        return u"已保存："_s + mark.detail;
    case RowState::failed:
        return u"失败："_s + mark.detail;
    case RowState::not_fetched:
        return u"未下载"_s;
    case RowState::none:
        break;
    }
    return {};
}

} // namespace

QString format_label(MediaKind kind) {
    return kind == MediaKind::audio ? u"音频"_s : u"视频"_s;
}

QString tooltip_text(const QString& text) {
    if (!text.contains(u'<') && !text.contains(u'&'))
        return text;
    return u"<p style=\"white-space:pre-wrap\">"_s + text.toHtmlEscaped() + u"</p>"_s;
}

void DownloadList::add(const Recording& recording) {
    const int position = std::min<int>(index_, rows_.size());
    beginInsertRows({}, position, position);
    rows_.insert(position, {.number = count_, .recording = recording});
    endInsertRows();
    ++index_;
    ++count_;
}

void DownloadList::remove(QList<int> positions) {
    // From the bottom up, so the positions still to remove stay valid.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (const int position : positions) {
        if (position < 0 || position >= rows_.size())
            continue;
        beginRemoveRows({}, position, position);
        marks_.remove(rows_[position].number);
        rows_.removeAt(position);
        endRemoveRows();
    }
}

void DownloadList::clear() {
    beginResetModel();
    rows_.clear();
    marks_.clear();
    endResetModel();
}

void DownloadList::mark(int number, const RowMark& mark) {
    const auto row = std::find_if(rows_.cbegin(), rows_.cend(),
                                  [number](const ListRow& r) { return r.number == number; });
    if (row == rows_.cend())
        return;
    if (mark.state == RowState::none)
        marks_.remove(number);
    else
        marks_.insert(number, mark);
    const QModelIndex cell = index(int(row - rows_.cbegin()), 0);
    emit dataChanged(cell, cell);
}

int DownloadList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DownloadList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(headings));
}

QVariant DownloadList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return cell(rows_[index.row()], index.column()).left(shown_characters);
    if (index.column() == 0 && marks_.contains(rows_[index.row()].number)) {
        const RowMark& mark = marks_[rows_[index.row()].number];
        if (role == row_state_role)
            return int(mark.state);
        // Cut as the cells are: the path holds the row's name. A screen reader takes the
        // description as plain text.
        if (role == Qt::ToolTipRole)
            return tooltip_text(mark_text(mark).left(shown_characters));
        if (role == Qt::AccessibleDescriptionRole)
            return mark_text(mark).left(shown_characters);
    }
    if (index.column() == 0 && role == row_state_role)
        return int(RowState::none);
    // The tooltip shows what the narrow column cuts off. A tooltip lays out its whole text as a
    // cell does, so it is cut the same way: that is still far more than any real link or name.
    if (role == Qt::ToolTipRole)
        return tooltip_text(cell(rows_[index.row()], index.column()).left(shown_characters));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

QVariant DownloadList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return headings[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

} // namespace tervalo
