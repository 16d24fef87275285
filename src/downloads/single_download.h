#pragma once

#include "downloads/window_services.h"
#include "pages/http_get.h"

#include <QString>

namespace tervalo {

// Saves the recording behind the share link `url` into `folder` as "<song>-<nickname>" with
// the media's extension (its audio when it has one, else its video), with the status line and
// the closing message box.
void download(const WindowServices& window, const QString& folder, const QString& url,
              const TransferSettings& settings);

} // namespace tervalo
