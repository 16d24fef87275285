#pragma once

#include "downloads/file_names.h"
#include "net/failure.h"
#include "net/http_get.h"
#include "pages/share_page.h"
#include "system/folder.h"
#include "system/origin_mark.h"
#include "system/platform.h"

#include <QFile>
#include <QString>

#include <memory>

// Fetching a recording's media address into a file of its folder, and naming that file.
namespace tervalo {

// Streams the body of `address` (http or https only) into `sink` as it arrives. An answer
// outside 200-299, a 206 other than the rest a continuation asked for, or a web page (text/html)
// is a Failure before anything is written.
HttpAnswer fetch_media(TaskContext& context, const QString& address, const BodySink& sink,
                       const TransferSettings& settings, const Progress& progress = {},
                       const Continuation& continuation = {}, const HeadSink& on_head = {});

// What becomes of the bytes of a recording's transfer that breaks on the way.
enum class Partial {
    discard, // gone with the temporary file, as after any failure
    // Kept as a partial file beside the file that was to be saved (partial_files.h), and a
    // partial file found there for the same recording is continued rather than fetched again.
    keep,
};

// A recording's whole body on disk, in a temporary file inside the folder where it is to be
// saved (temporary_files.h), held open and marked as in use until it has its name. Until it is
// placed, the temporary file is removed with it.
class MediaFile {
public:
    // Makes a new temporary file in `folder` for the file to be named `name`; a Failure
    // (cannot_write) when it cannot.
    MediaFile(std::shared_ptr<const Folder> folder, const QString& name, OriginMark mark);
    MediaFile(MediaFile&& other) noexcept;
    MediaFile& operator=(MediaFile&&) = delete;
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;
    ~MediaFile();

    // The temporary file, open for writing while it is not yet placed.
    QFile& file() { return *file_; }
    QString temporary_path() const { return folder_->path_of(temporary_name_); }
    const OriginMark& mark() const { return mark_; }
    qint64 size() const;

    // Whether the file `name` of its folder holds exactly these bytes. False when it cannot be
    // read.
    bool same_bytes_as(const QString& name) const;

    // Gives the file the name `name` in its folder, in one step. Whatever stands at `name` is
    // replaced, a link or a device included, without being followed or opened; a folder there
    // is a Failure.
    void place_at(const QString& name);
    // As place_at, but false when it cannot, the file then staying as it was.
    bool try_place_at(const QString& name);

    // Gives the file the name `name` only if nothing stands there, in one step against any other
    // process doing the same; false when something does.
    bool place_if_free(const QString& name);

private:
    // Done with the temporary file once it has its name, `name`.
    void placed(const QString& name);
    Failure cannot_place(const QString& name) const;

    std::shared_ptr<const Folder> folder_;
    QString temporary_name_; // empty once placed
    std::unique_ptr<QFile> file_;
    OriginMark mark_;
};

class EarlySync;

// A recording's body fetched whole into its temporary file (a MediaFile), checked, and not yet
// settled: some of its bytes may still be on their way to the disk. Settling it takes the time
// of a sync, which a caller that fetches one recording after another can spend fetching the
// next. Until it is settled, the temporary file is removed with it.
class FetchedMedia {
public:
    FetchedMedia(MediaFile media, std::unique_ptr<EarlySync> early_sync,
                 std::shared_ptr<const Folder> folder, QString name);
    FetchedMedia(FetchedMedia&& other) noexcept;
    FetchedMedia& operator=(FetchedMedia&&) = delete;
    ~FetchedMedia();

    // Brings the file to the disk to its last byte, marks it with its origin where the file
    // system keeps marks, and removes the partial files of its name that hold its recording;
    // then hands the file over, once: this object holds none after. Any sync error, a full disk
    // included, is a Failure (cannot_write).
    MediaFile settle();

private:
    MediaFile media_;
    // Declared after the file, so that it ends before the file is closed.
    std::unique_ptr<EarlySync> early_sync_;
    std::shared_ptr<const Folder> folder_;
    QString name_;
};

// As fetch_media_file below, but the body is returned before it is settled.
FetchedMedia fetch_media_body(TaskContext& context, const QString& address,
                              const std::shared_ptr<const Folder>& folder, const QString& name,
                              const OriginMark& mark, const TransferSettings& settings,
                              const Progress& progress = {}, Partial partial = Partial::discard);

// Fetches `address` through `context` into a new temporary file in `folder`, named after `name`,
// the name it is meant to get. The file is returned only once the body is whole (an MP4 or M4A must
// end where its last box ends, and hold a "moov" box), starts as a known audio or video container,
// has reached the disk to its last byte and carries `mark` where the file system keeps marks. Any
// write or sync error, a full disk included, is a Failure; a failure leaves no file behind but,
// with Partial::keep, the partial file of a transfer that broke; when no name is left for it,
// the Failure says so. With Partial::keep the bytes of a partial file for `name` go first when
// the server grants their rest, and pass the same checks as the rest; once the whole file is
// settled, the partial files of its recording are removed. A partial file that cannot be read,
// or whose bytes fail the checks, is removed at once, and the recording fetched again from its
// start, once: should that fail as well, its Failure tells of the partial file.
MediaFile fetch_media_file(TaskContext& context, const QString& address,
                           const std::shared_ptr<const Folder>& folder, const QString& name,
                           const OriginMark& mark, const TransferSettings& settings,
                           const Progress& progress = {}, Partial partial = Partial::discard);

// As above, into the folder at the path `folder`, held open from here on; a Failure
// (cannot_write) when it is missing or no folder.
MediaFile fetch_media_file(TaskContext& context, const QString& address, const QString& folder,
                           const QString& name, const OriginMark& mark,
                           const TransferSettings& settings, const Progress& progress = {},
                           Partial partial = Partial::discard);

// The folder at `folder`, opened; a Failure (cannot_write) when it is missing or no folder.
std::shared_ptr<const Folder> open_folder(const QString& folder);

// The path of `recording`'s file in `folder`: `folder` + "/" + "<song>-<nickname>", made safe
// and short enough, + the extension of its kind. `copy` 2 and up adds " (copy)" before the
// extension, for a different recording of the same name.
QString media_file_path(const QString& folder, const Recording& recording, int copy = 1,
                        FileNameRules rules = native_file_name_rules());

} // namespace tervalo
