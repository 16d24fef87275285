#pragma once

#include "downloads/file_names.h"
#include "net/http_get.h"
#include "pages/share_page.h"
#include "system/origin_mark.h"
#include "system/platform.h"

#include <QString>

// Fetching a recording's media address into a file of its folder, and naming that file.
namespace tervalo {

// ".m4a" for audio, ".mp4" for video.
QString media_extension(MediaKind kind);

// Streams the body of `address` (http or https only) into `sink` as it arrives. An answer
// outside 200-299, a 206, or a web page (text/html) is a Failure before anything is written.
HttpAnswer fetch_media(const QString& address, const BodySink& sink,
                       const TransferSettings& settings, const Progress& progress = {});

// A recording's whole body on disk, in a temporary file inside the folder where it is to be
// saved, waiting for its name. Until it is placed, the temporary file is removed with it.
class MediaFile {
public:
    MediaFile(QString temporary_path, OriginMark mark);
    MediaFile(MediaFile&& other) noexcept;
    MediaFile& operator=(MediaFile&&) = delete;
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;
    ~MediaFile();

    const QString& temporary_path() const { return temporary_path_; }
    const OriginMark& mark() const { return mark_; }
    qint64 size() const;

    // Whether the file at `path` holds exactly these bytes. False when it cannot be read.
    bool same_bytes_as(const QString& path) const;

    // Gives the file the name `path`, in the same folder, in one step. Whatever stands at
    // `path` is replaced, a link or a device included, without being followed or opened; a
    // folder there is a Failure.
    void place_at(const QString& path);

private:
    QString temporary_path_; // empty once placed
    OriginMark mark_;
};

// Fetches `address` into a new temporary file in `folder`, named after `name`, the name it is
// meant to get. The file is returned only once the body is whole (an MP4 or M4A must end where
// its last box ends, and hold a "moov" box), starts as a known audio or video container, has
// reached the disk to its last byte and carries `mark` where the file system keeps marks. Any
// write or sync error, a full disk included, is a Failure; a failure leaves no file behind.
MediaFile fetch_media_file(const QString& address, const QString& folder, const QString& name,
                           const OriginMark& mark, const TransferSettings& settings,
                           const Progress& progress = {});

// The path of `recording`'s file in `folder`: `folder` + "/" + "<song>-<nickname>", made safe
// and short enough, + the extension of its kind. `copy` 2 and up adds " (copy)" before the
// extension, for a different recording of the same name.
QString media_file_path(const QString& folder, const Recording& recording, int copy = 1,
                        FileNameRules rules = native_file_name_rules());

} // namespace tervalo
