#pragma once

#include "downloads/file_names.h"
#include "system/platform.h"
#include "net/http_get.h"
#include "pages/share_page.h"

#include <QList>
#include <QString>

#include <utility>

// Fetching a recording's media address and naming and saving its file.
namespace tervalo {

// ".m4a" for audio, ".mp4" for video.
QString media_extension(MediaKind kind);

// Streams the body of `address` (http or https only) into `sink` as it arrives. An answer
// outside 200-299, or a 206, is a Failure before anything is written.
void fetch_media(const QString& address, const BodySink& sink, const TransferSettings& settings,
                 const Progress& progress = {});

// Fetches `address` into the file at `path`. The body goes to a temporary file beside it, which
// replaces `path` only once every byte received has reached the disk and the body is whole (an
// MP4 or M4A must end where its last box ends): a failed download leaves no file behind, not
// even a temporary one, and keeps any earlier file of that name. Any write or sync error, a
// full disk included, is a Failure.
void save_media(const QString& address, const QString& path, const TransferSettings& settings,
                const Progress& progress = {});

// The path of `recording`'s file in `folder`: `folder` + "/" + "<song>-<nickname>", made safe
// and short enough, + the extension of its kind. `copy` 2 and up adds " (copy)" before the
// extension, for a different recording of the same name.
QString media_file_path(const QString& folder, const Recording& recording, int copy = 1,
                        FileNameRules rules = native_file_name_rules());

// The files that one run of downloads into `folder` has written, and from which link: people
// sing the same song many times, and a later recording of the same name must not replace an
// earlier one of the same run. A file of an earlier run is replaced.
class RunFileNames {
public:
    explicit RunFileNames(QString folder, FileNameRules rules = native_file_name_rules());

    // The path for `recording`: its own name, or "<name> (2)", "(3)" and so on when an earlier
    // recording of this run from a different link took the name; the same link again gets the
    // same path.
    QString path_for(const Recording& recording);

private:
    QString folder_;
    FileNameRules rules_;
    QList<std::pair<QString, QString>> written_; // path, link
};

} // namespace tervalo
