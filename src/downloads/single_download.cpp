#include "downloads/single_download.h"

#include "downloads/media.h"
#include "downloads/status_texts.h"

using namespace Qt::StringLiterals;

namespace tervalo {

ChosenMedia choose_media(const SongPage& page) {
    if (!page.playurl.isEmpty())
        return {page.playurl, u".m4a"_s};
    if (!page.playurl_video.isEmpty())
        return {page.playurl_video, u".mp4"_s};
    throw Failure("the song page has neither an audio nor a video address");
}

void download(const WindowServices& window, const QString& folder, const QString& url,
              std::chrono::milliseconds stall_limit) {
    const SongPage page = read_song_page(url, stall_limit);
    window.set_status(status_text::downloading);
    const ChosenMedia media = choose_media(page);
    save_media(media.address, media_file_path(folder, recording_name(page), media.extension),
               stall_limit);
    window.set_status(status_text::finished);
    window.show_info(u"解析成功"_s, u"文件下载完成,感谢使用"_s);
}

} // namespace tervalo
