#include "tasks/batch_download.h"

#include "downloads/saved_files.h"
#include "tasks/status_texts.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tervalo {
std::optional<QString> batch_folder(const WindowServices& window, const QList<ListRow>& rows) {
    if (rows.isEmpty()) {
        window.show_info(u"错误操作"_s, u"下载列表为空"_s);
        return std::nullopt;
    }
    const QString folder = window.choose_folder();
    if (folder.isEmpty()) {
        window.set_status(status_text::finished);
        return std::nullopt;
    }
    return folder;
}

void download_all(const WindowServices& window, TaskReport& report, const QList<ListRow>& rows,
                  const QString& folder, const TransferSettings& settings) {
    FolderFiles files(folder);
    const qsizetype total = rows.size();
    for (qsizetype k = 1; k <= total; ++k) {
        const Recording& recording = rows[k - 1].recording;
        window.set_status(status_text::downloading_row(k, total));
        const QString row = u"第 %1/%2 首"_s.arg(k).arg(total);
        report.set_failure_words(row + u"下载失败："_s,
                                 k < total ? u"。后面的 %1 首没有下载"_s.arg(total - k)
                                           : QString());
        files.save(recording, settings,
                   report.transfer_progress(row + u"  "_s +
                                            QFileInfo(files.first_path(recording)).fileName()));
    }
    window.set_status(status_text::finished);
    report.done(u"已保存 %1 首"_s.arg(total), folder);
}

} // namespace tervalo
