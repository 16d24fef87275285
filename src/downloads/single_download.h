#pragma once

#include "downloads/window_services.h"
#include "pages/share_page.h"

#include <QString>

namespace tervalo {

// The media a song page offers: its address and the file extension that goes with it.
struct ChosenMedia {
    QString address;
    QString extension;
};

// The audio (".m4a") when the page has an audio address, else the video (".mp4"). A page
// with neither is a Failure.
ChosenMedia choose_media(const SongPage& page);

// Saves the recording behind the share link `url` into `folder` as "<song>-<nickname>" with
// the media's extension, with the status line and the closing message box.
void download(const WindowServices& window, const QString& folder, const QString& url,
              std::chrono::milliseconds stall_limit = default_stall_limit);

} // namespace tervalo
