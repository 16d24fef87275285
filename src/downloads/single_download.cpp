/*
 * Reads the song page behind a link, saves the recording it names and reports to the window in
 * strict order, so a failure thrown on the way skips the finished status and the message box.
 */
#include "downloads/single_download.h"

#include "downloads/media.h"
#include "downloads/status_texts.h"

using namespace Qt::StringLiterals;

namespace tervalo {

void download(const WindowServices& window, const QString& folder, const QString& url,
              const TransferSettings& settings) {
    const Recording recording = recording_of(read_song_page(url, settings));
    window.set_status(status_text::downloading);
    // Checked before a path is built or a transfer starts.
    if (recording.address.isEmpty())
        throw Failure(FailureKind::no_recording_data,
                      u"the song page has neither an audio nor a video address: "_s + url);
    save_media(recording.address, media_file_path(folder, recording), settings);
    window.set_status(status_text::finished);
    window.show_info(u"解析成功"_s, u"文件下载完成,感谢使用"_s);
}

} // namespace tervalo
