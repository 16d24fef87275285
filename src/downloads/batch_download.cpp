/*
 * Saves the listed rows one after another into a single chosen folder, showing each row's number
 * before its transfer starts.
 */
#include "downloads/batch_download.h"

#include "downloads/media.h"
#include "downloads/status_texts.h"

using namespace Qt::StringLiterals;

namespace tervalo {

void download_all(const WindowServices& window, const QList<ListRow>& rows,
                  std::chrono::milliseconds stall_limit) {
    if (rows.isEmpty()) {
        window.show_info(u"错误操作"_s, u"下载列表为空"_s);
        return;
    }
    const QString folder = window.choose_folder();
    // An empty path ends the run with nothing saved, but with the same status text as a full run.
    if (folder.isEmpty()) {
        window.set_status(status_text::finished);
        return;
    }
    const qsizetype total = rows.size();
    // Counts from 1 for the status line: with 3 rows, k = 3 reads rows[2].
    for (qsizetype k = 1; k <= total; ++k) {
        const ListRow& row = rows[k - 1];
        window.set_status(status_text::downloading_row(k, total));
        // Every format but an exact "音频", an empty one included, gets .mp4.
        const QString extension = row.format == u"音频"_s ? u".m4a"_s : u".mp4"_s;
        save_media(row.link, media_file_path(folder, row.song_info, extension), stall_limit);
    }
    window.set_status(status_text::finished);
}

} // namespace tervalo
