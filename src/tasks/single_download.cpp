#include "tasks/single_download.h"

#include "downloads/saved_files.h"
#include "pages/share_page.h"
#include "tasks/status_texts.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tervalo {

void download(const WindowServices& window, TaskReport& report, TaskContext& context,
              const QString& folder, const QString& url, const TransferSettings& settings) {
    report.note(u"正在读取分享页面…"_s);
    const Recording recording = read_recording(context, url, settings);
    window.set_status(status_text::downloading);
    media_address(recording, url);
    FolderFiles files(folder);
    const QString path =
        files.save(context, recording, settings,
                   report.transfer_progress({}, QFileInfo(files.first_path(recording)).fileName()));
    window.set_status(status_text::finished);
    report.done(u"已保存："_s, QFileInfo(path).fileName(), folder);
    window.show_info(u"解析成功"_s, u"文件下载完成,感谢使用"_s);
}

} // namespace tervalo
