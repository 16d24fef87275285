#include "list/download_list.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

const QString headings[] = {u"编号"_s, u"链接"_s, u"歌曲信息"_s, u"格式"_s};

const QString& cell(const ListRow& row, int column) {
    switch (column) {
    case 0:
        return row.number;
    case 1:
        return row.link;
    case 2:
        return row.song_info;
    default:
        return row.format;
    }
}

} // namespace

ListRow list_row(const SongPage& page) {
    const bool audio = !page.playurl.isEmpty();
    return {
        .number = {},
        .link = audio ? page.playurl : page.playurl_video,
        .song_info = recording_name(page),
        .format = audio ? u"音频"_s : u"视频"_s,
    };
}

void DownloadList::add(ListRow row) {
    row.number = QString::number(count_);
    const int position = std::min<int>(index_, rows_.size());
    beginInsertRows({}, position, position);
    rows_.insert(position, std::move(row));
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
        rows_.removeAt(position);
        endRemoveRows();
    }
}

void DownloadList::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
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
    // The tooltip shows what the narrow column cuts off. A tooltip lays out its whole text as a
    // cell does, so it is cut the same way: that is still far more than any real link or name.
    if (role == Qt::ToolTipRole)
        return cell(rows_[index.row()], index.column()).left(shown_characters);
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

void add_list(const WindowServices& window, const QString& url, const AddRow& add_row,
              std::chrono::milliseconds stall_limit) {
    if (url.isEmpty())
        return;
    const ListRow row = list_row(read_song_page(url, stall_limit));
    window.post_to_ui([add_row, row] { add_row(row); });
}

void find_user_song(const WindowServices& window, const QString& link,
                    const QString& song_page_base, const AddRow& add_row,
                    std::chrono::milliseconds stall_limit) {
    if (link.isEmpty()) {
        window.show_info(u"操作错误"_s, u"请输入链接"_s);
        return;
    }
    const QJsonArray songs = home_page_songs(extract_page_data(link, stall_limit));
    for (const QJsonValue& entry : songs)
        add_list(window, song_page_address(entry, song_page_base), add_row, stall_limit);
}

} // namespace tervalo
