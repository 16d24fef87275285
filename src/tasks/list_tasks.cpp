/*
 * Reads song pages one after another on the calling thread and posts a row to the UI thread for
 * each recording. The other functions all go through add_list, which lets a Failure from reading a
 * page pass to its caller. With several links, add_links catches that failure for each link and
 * carries on, whereas find_user_song lets the first one end the task.
 */
#include "tasks/list_tasks.h"

#include "pages/share_link.h"

#include <QStringList>

#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {

std::optional<Recording> add_list(const WindowServices& window, TaskContext& context,
                                  const QString& url, const AddRow& add_row,
                                  const TransferSettings& settings) {
    if (url.isEmpty())
        return std::nullopt;
    const Recording recording = read_recording(context, url, settings);
    // The action may run after this function has returned, so it holds copies of the callback and
    // the recording, not references.
    window.post_to_ui([add_row, recording] { add_row(recording); });
    return recording;
}

void add_one(const WindowServices& window, TaskReport& report, TaskContext& context,
             const QString& url, const AddRow& add_row, const TransferSettings& settings) {
    if (url.isEmpty())
        return;
    report.note(u"正在读取分享页面…"_s);
    if (const auto added = add_list(window, context, url, add_row, settings))
        report.note(u"已添加到列表："_s, recording_name(*added));
}

bool add_links(const WindowServices& window, TaskReport& report, TaskContext& context,
               const QString& text, const AddRow& add_row, const TransferSettings& settings) {
    if (text.trimmed().isEmpty())
        return false;
    const QStringList links = share_links(text);
    if (links.isEmpty())
        throw Failure(FailureKind::not_web_address,
                      FailureDetail::tr("no web address in the text"));
    // The failure of a lone link is not caught here: it leaves through add_one, so true is
    // returned only after the row was posted.
    if (links.size() == 1) {
        add_one(window, report, context, links.first(), add_row, settings);
        return true;
    }
    const qsizetype total = links.size();
    qsizetype failed = 0;
    std::optional<std::pair<qsizetype, Failure>> first_failure;
    for (qsizetype k = 1; k <= total; ++k) {
        report.note(u"正在读取第 %1/%2 个链接…"_s.arg(k).arg(total));
        bool stopped = false;
        run_task([&] { add_list(window, context, links[k - 1], add_row, settings); },
                 [&](const Failure& failure) {
                     // Asked to stop: the links after this one are not read.
                     if (failure.kind == FailureKind::stopped) {
                         // Returning from the handler leaves only the handler, so this flag
                         // carries the stop out to the loop.
                         stopped = true;
                         return;
                     }
                     if (!first_failure)
                         first_failure.emplace(k, failure);
                     ++failed;
                 });
        if (stopped) {
            // The link being read when the stop came counts as unread. With 5 links, one earlier
            // failure and a stop at k = 4, this tells 4 - 1 - 1 = 2 added and 5 - 4 + 1 = 2
            // unread.
            report.note(
                u"已停止：已添加 %1 个链接，%2 个未读取"_s.arg(k - 1 - failed).arg(total - k + 1));
            return false;
        }
    }
    const qsizetype added = total - failed;
    if (!first_failure) {
        report.note(u"已添加 %1 个链接"_s.arg(added));
        return true;
    }
    // If links 2 and 4 of 5 fail, the line tells 3 added, 2 failed, and the reason of link 2. The
    // failure is told here and not thrown, so the caller learns of it only from the false
    // returned.
    const auto& [position, failure] = *first_failure;
    report.set_failure_words(
        failed == 1
            ? u"已添加 %1 个链接，第 %2 个失败："_s.arg(added).arg(position)
            : u"已添加 %1 个链接，%2 个失败，第 %3 个："_s.arg(added).arg(failed).arg(position));
    report.failed(failure);
    return false;
}

void find_user_song(const WindowServices& window, TaskReport& report, TaskContext& context,
                    const QString& link, const QString& song_page_base, const AddRow& add_row,
                    const TransferSettings& settings) {
    if (link.isEmpty()) {
        window.show_info(u"操作错误"_s, u"请输入链接"_s);
        return;
    }
    report.note(u"正在读取主页…"_s);
    const QJsonArray songs = home_page_songs(extract_page_data(context, link, settings));
    int added = 0;
    for (const QJsonValue& entry : songs) {
        // The words are set before each read because a failure leaves the loop at once: after two
        // songs were added, the heading already says 2 added and names the 3rd as failing.
        report.set_failure_words(
            added == 0 ? u"第 1 首读取失败："_s
                       : u"已添加 %1 首，第 %2 首读取失败："_s.arg(added).arg(added + 1));
        add_list(window, context, song_page_address(entry, song_page_base), add_row, settings);
        report.note(u"已添加 %1 首"_s.arg(++added));
    }
    if (added == 0)
        report.note(u"主页上没有作品，已添加 0 首"_s);
}

} // namespace tervalo
