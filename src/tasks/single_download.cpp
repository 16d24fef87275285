#include "tasks/single_download.h"

#include "downloads/media.h"
#include "pages/share_page.h"
#include "tasks/status_texts.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tervalo {

void download(const WindowServices& window, TaskReport& report, const QString& folder,
              const QString& url, const TransferSettings& settings) {
    report.note(u"正在读取分享页面…"_s);
    const Recording recording = recording_of(read_song_page(url, settings));
    window.set_status(status_text::downloading);
    const QString& address = media_address(recording, url);
    const QString path = media_file_path(folder, recording);
    const QString name = QFileInfo(path).fileName();
    save_media(address, path, settings, report.transfer_progress({}, name));
    window.set_status(status_text::finished);
    report.done(u"已保存："_s, name, folder);
    window.show_info(u"解析成功"_s, u"文件下载完成,感谢使用"_s);
}

} // namespace tervalo
