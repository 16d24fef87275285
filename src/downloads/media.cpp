#include "downloads/media.h"

#include "downloads/media_boxes.h"
#include "pages/failure.h"

#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// How much is written between two nudges to start writing it to disk.
constexpr qint64 write_back_step = 4 * 1024 * 1024;

} // namespace

QString media_extension(MediaKind kind) {
    return kind == MediaKind::audio ? u".m4a"_s : u".mp4"_s;
}

void fetch_media(const QString& address, const BodySink& sink, const TransferSettings& settings,
                 const Progress& progress) {
    http_get(web_address(address), sink, Body::recording, settings, progress);
}

void save_media(const QString& address, const QString& path, const TransferSettings& settings,
                const Progress& progress) {
    // Unbuffered, so that every write reaches the system at once and its error shows there;
    // QSaveFile would otherwise flush the last bytes inside commit() and rename the file even
    // when that flush failed.
    QSaveFile file(path);
    const auto cannot_write = [&] {
        return Failure(FailureKind::cannot_write,
                       u"cannot write "_s + path + u": "_s + file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannot_write();

    MediaBoxes boxes;
    qint64 written = 0;
    qint64 written_back = 0;
    fetch_media(
        address,
        [&](QByteArrayView chunk) {
            // A write cut short says why only when the rest is tried.
            for (qint64 done = 0; done < chunk.size();) {
                const qint64 count = file.write(chunk.data() + done, chunk.size() - done);
                if (count <= 0)
                    throw cannot_write();
                done += count;
            }
            boxes.feed(chunk);
            written += chunk.size();
            if (written - written_back >= write_back_step) {
                start_write_back(file.handle(), written_back, written - written_back);
                written_back = written;
            }
        },
        settings, progress);

    if (!boxes.whole())
        throw Failure(FailureKind::cut_off,
                      u"not a whole media file: its boxes do not end with the body: "_s + address);
    // commit() syncs too, but it would not say that the sync failed.
    if (!file.flush() || !sync_to_disk(file.handle()))
        throw Failure(FailureKind::cannot_write,
                      u"cannot write "_s + path + u": "_s + qt_error_string());
    if (!file.commit())
        throw cannot_write();
}

QString media_file_path(const QString& folder, const Recording& recording, int copy,
                        FileNameRules rules) {
    const QString tag = copy > 1 ? u" (%1)"_s.arg(copy) : QString();
    return folder + u'/' +
           recording_file_name(recording.song_name, recording.nick, tag,
                               media_extension(recording.kind), rules);
}

RunFileNames::RunFileNames(QString folder, FileNameRules rules)
    : folder_(std::move(folder))
    , rules_(rules) {}

QString RunFileNames::path_for(const Recording& recording) {
    for (int copy = 1;; ++copy) {
        const QString path = media_file_path(folder_, recording, copy, rules_);
        const auto written =
            std::find_if(written_.cbegin(), written_.cend(), [&](const auto& file) {
                return same_file_name(file.first, path, rules_);
            });
        if (written == written_.cend()) {
            written_.append({path, recording.address});
            return path;
        }
        if (written->second == recording.address)
            return path;
    }
}

} // namespace tervalo
