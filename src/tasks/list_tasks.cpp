#include "tasks/list_tasks.h"

using namespace Qt::StringLiterals;

namespace tervalo {

std::optional<Recording> add_list(const WindowServices& window, const QString& url,
                                  const AddRow& add_row, const TransferSettings& settings) {
    if (url.isEmpty())
        return std::nullopt;
    const Recording recording = read_recording(url, settings);
    window.post_to_ui([add_row, recording] { add_row(recording); });
    return recording;
}

void add_one(const WindowServices& window, TaskReport& report, const QString& url,
             const AddRow& add_row, const TransferSettings& settings) {
    if (url.isEmpty())
        return;
    report.note(u"正在读取分享页面…"_s);
    if (const auto added = add_list(window, url, add_row, settings))
        report.note(u"已添加到列表："_s, recording_name(*added));
}

void find_user_song(const WindowServices& window, TaskReport& report, const QString& link,
                    const QString& song_page_base, const AddRow& add_row,
                    const TransferSettings& settings) {
    if (link.isEmpty()) {
        window.show_info(u"操作错误"_s, u"请输入链接"_s);
        return;
    }
    report.note(u"正在读取主页…"_s);
    const QJsonArray songs = home_page_songs(extract_page_data(link, settings));
    int added = 0;
    for (const QJsonValue& entry : songs) {
        report.set_failure_words(
            added == 0 ? u"第 1 首读取失败："_s
                       : u"已添加 %1 首，第 %2 首读取失败："_s.arg(added).arg(added + 1));
        add_list(window, song_page_address(entry, song_page_base), add_row, settings);
        report.note(u"已添加 %1 首"_s.arg(++added));
    }
    if (added == 0)
        report.note(u"主页上没有作品，已添加 0 首"_s);
}

} // namespace tervalo
