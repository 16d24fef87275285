#include "downloads/media.h"

#include "downloads/media_boxes.h"
#include "net/failure.h"

#include <QSaveFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// How much is written between two nudges to start writing it to disk.
constexpr qint64 write_back_step = 4 * 1024 * 1024;
// How much is written between two syncs while the body still arrives.
constexpr qint64 early_sync_step = 16 * 1024 * 1024;

// Syncs a file on a thread of its own while its body still arrives. Writing a file back only
// brings it as far as the drive's cache: the sync before the commit must still flush it, and for
// a large file that flush took as long as a fifth of the whole fetch. Synced along the way, the
// flush overlaps the transfer and the last sync finds little left.
class EarlySync {
public:
    explicit EarlySync(int handle)
        : handle_(handle) {}
    EarlySync(const EarlySync&) = delete;
    EarlySync& operator=(const EarlySync&) = delete;
    ~EarlySync() { finish(); }

    // Asks for a sync and returns at once; a sync already under way counts for it.
    void request() {
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        const std::lock_guard lock(mutex_);
        wanted_ = true;
        wake_.notify_one();
    }

    // Waits for the sync under way and ends the thread. Returns the error of the first sync that
    // failed, 0 when none did: the system reports a write error to one sync only, so the sync
    // before the commit may not see again what one of these saw.
    int finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
                wake_.notify_one();
            }
            thread_.join();
        }
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return wanted_ || stopping_; });
            if (stopping_)
                return;
            wanted_ = false;
            lock.unlock();
            // -1 stands for a failure whose code the system did not keep.
            const int error = sync_to_disk(handle_) ? 0 : (last_error() != 0 ? last_error() : -1);
            lock.lock();
            if (error_ == 0)
                error_ = error;
        }
    }

    const int handle_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;
};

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

    EarlySync early_sync(file.handle());
    MediaBoxes boxes;
    qint64 written = 0;
    qint64 written_back = 0;
    qint64 synced = 0;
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
            if (written - synced >= early_sync_step) {
                early_sync.request();
                synced = written;
            }
        },
        settings, progress);

    if (!boxes.whole())
        throw Failure(FailureKind::cut_off,
                      u"not a whole media file: its boxes do not end with the body: "_s + address);
    // commit() syncs too, but it would not say that the sync failed.
    const auto sync_failed = [&](int error) {
        return Failure(FailureKind::cannot_write,
                       u"cannot write "_s + path + u": "_s + qt_error_string(error));
    };
    if (const int error = early_sync.finish())
        throw sync_failed(error);
    if (!file.flush() || !sync_to_disk(file.handle()))
        throw sync_failed(-1);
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
