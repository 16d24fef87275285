#pragma once

#include "downloads/file_names.h"
#include "downloads/platform.h"
#include "pages/http_get.h"

#include <QString>

class QIODevice;

// Fetching a recording's media address and naming its file.
namespace tervalo {

// Streams the body of `address` (http or https only) into `sink` as it arrives. An answer
// outside 200-299 is a Failure before anything is written.
void fetch_media(const QString& address, QIODevice& sink,
                 std::chrono::milliseconds stall_limit = default_stall_limit);

// Fetches `address` into the file at `path`. The body goes to a temporary file beside it,
// which replaces `path` only once the whole body is written: a failed download leaves no
// partial file and keeps any earlier file of that name.
void save_media(const QString& address, const QString& path,
                std::chrono::milliseconds stall_limit = default_stall_limit);

// `folder` + "/" + the safe form of `name` + `extension`.
QString media_file_path(const QString& folder, const QString& name, const QString& extension,
                        FileNameRules rules = native_file_name_rules());

} // namespace tervalo
