#include "downloads/media.h"

#include "downloads/media_boxes.h"
#include "downloads/name_template.h"
#include "downloads/partial_files.h"
#include "downloads/recording_start_check.h"
#include "downloads/temporary_files.h"
#include "net/failure.h"
#include "net/web_address.h"
#include "net/workers.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace tervalo {

// Syncs a file on a thread beside the fetch while its body still arrives. Writing a file back
// only brings it as far as the drive's cache: the sync before the commit must still flush it, and
// for a large file that flush took as long as a fifth of the whole fetch. Synced along the way, the
// flush overlaps the transfer and the last sync finds little left.
class EarlySync {
public:
    EarlySync(Workers& workers, int handle)
        : workers_(workers)
        , state_(std::make_shared<State>(handle)) {}
    EarlySync(const EarlySync&) = delete;
    EarlySync& operator=(const EarlySync&) = delete;
    ~EarlySync() { finish(); }

    // Asks for a sync and returns at once; a sync already under way counts for it.
    void request() {
        if (!started_) {
            started_ = true;
            workers_.start([state = state_](TaskContext&) { state->run(); });
        }
        const std::lock_guard lock(state_->mutex);
        state_->wanted = true;
        state_->wake.notify_one();
    }

    // Waits for the sync under way and ends the syncs. Returns the error of the first sync that
    // failed, 0 when none did: the system reports a write error to one sync only, so the sync
    // before the commit may not see again what one of these saw.
    int finish() {
        std::unique_lock lock(state_->mutex);
        if (started_) {
            state_->stopping = true;
            state_->wake.notify_one();
            state_->wake.wait(lock, [this] { return state_->ended; });
        }
        return state_->error;
    }

private:
    // Shared with the thread, which may still be ending once finish() has returned.
    struct State {
        explicit State(int handle)
            : handle(handle) {}

        void run() {
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [this] { return wanted || stopping; });
                if (stopping)
                    break;
                wanted = false;
                lock.unlock();
                // -1 stands for a failure whose code the system did not keep.
                const int failed =
                    sync_to_disk(handle) ? 0 : (last_error() != 0 ? last_error() : -1);
                lock.lock();
                if (error == 0)
                    error = failed;
            }
            ended = true;
            wake.notify_all();
        }

        const int handle;
        std::mutex mutex;
        // Wakes the thread for a sync or its end, and finish() once it has ended.
        std::condition_variable wake;
        bool wanted = false;
        bool stopping = false;
        bool ended = false;
        int error = 0;
    };

    Workers& workers_;
    const std::shared_ptr<State> state_;
    // Whether the thread was started; only the fetch's thread looks.
    bool started_ = false;
};

namespace {

// How much is written between two nudges to start writing it to disk.
constexpr qint64 write_back_step = 4 * 1024 * 1024;
// How much is written between two syncs while the body still arrives.
constexpr qint64 early_sync_step = 16 * 1024 * 1024;

// Reads `size` bytes of `file`, fewer only at its end or when it cannot be read: one read may
// return fewer than it was asked for.
QByteArray read_up_to(QFile& file, qint64 size) {
    QByteArray bytes;
    while (bytes.size() < size) {
        const QByteArray more = file.read(size - bytes.size());
        if (more.isEmpty())
            break;
        bytes += more;
    }
    return bytes;
}

// A partial file whose bytes the transfer that continued it found unfit: they could not be read,
// or the recording they start failed its checks. Goes no further than fetch_media_body, which
// fetches the recording again from its start.
struct UnfitPartial {
    Failure failure;
};

// Hands the first `size` bytes of `partial` to `take`, in steps.
void read_partial(PartialFile& partial, qint64 size,
                  const std::function<void(QByteArrayView)>& take) {
    constexpr qint64 step = 1024 * 1024;
    for (qint64 done = 0; done < size;) {
        const QByteArray bytes = read_up_to(*partial.file, std::min(step, size - done));
        if (bytes.isEmpty())
            throw UnfitPartial{
                Failure(FailureKind::cannot_write,
                        FailureDetail::tr("cannot read %1: %2")
                            .arg(partial.file->fileName(), partial.file->errorString()))};
        take(bytes);
        done += bytes.size();
    }
}

// `failure` told with the detail `message`.
Failure retold(const Failure& failure, const QString& message) {
    Failure told(failure.kind, message, failure.number);
    told.retry_after = failure.retry_after;
    return told;
}

// Keeps what `media` holds as a partial file for `name` in `folder`, marked with the validator
// of the answer it came from, where the mark holds. Best effort: the transfer has failed
// already. Returns why nothing was kept where the user should know it, none otherwise.
std::optional<QString> keep_partial(MediaFile& media, const Folder& folder, const QString& name,
                                    const QByteArray& validator) {
    OriginMark mark = media.mark();
    mark.validator = QString::fromUtf8(validator);
    const int handle = media.file().handle();
    write_origin_mark(handle, media.temporary_path(), mark);
    // Synced before it takes its name: after a crash it could otherwise hold zeros where its
    // bytes were to be, and a later -c would build on them.
    if (!sync_to_disk(handle) || read_origin_mark(handle, media.temporary_path()) != mark)
        return std::nullopt;
    try {
        if (!place_partial_file(media, folder, name))
            return FailureDetail::tr("what arrived is not kept: other files stand at %1 and at "
                                     "every other name of its partial file")
                .arg(folder.path_of(partial_file_name(name)));
    } catch (const Failure& failure) {
        return FailureDetail::tr("what arrived is not kept: %1").arg(failure.message());
    }
    return std::nullopt;
}

// One transfer of `address` into a new temporary file: with Partial::keep, the rest of `earlier`
// when it is given and the server grants it, else the whole. Throws UnfitPartial when the bytes
// of `earlier` are unfit.
FetchedMedia fetch_body_once(TaskContext& context, const QString& address,
                             const std::shared_ptr<const Folder>& folder, const QString& name,
                             const OriginMark& mark, const TransferSettings& settings,
                             const Progress& progress, Partial partial, PartialFile* earlier) {
    MediaFile media(folder, name, mark);
    QFile& file = media.file();
    const QString path = media.temporary_path();
    const auto cannot_write = [&] {
        return Failure(FailureKind::cannot_write,
                       FailureDetail::tr("cannot write %1: %2").arg(path, file.errorString()));
    };

    auto early_sync = std::make_unique<EarlySync>(context.workers(), file.handle());
    MediaBoxes boxes;
    RecordingStartCheck recording_start(address);
    qint64 written = 0;
    qint64 written_back = 0;
    qint64 synced = 0;
    const auto write = [&](QByteArrayView chunk) {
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
            early_sync->request();
            synced = written;
        }
    };
    const auto take = [&](QByteArrayView chunk) { recording_start.feed(chunk, write); };
    const Continuation continuation =
        earlier ? Continuation{.from = earlier->size, .validator = earlier->validator}
                : Continuation();
    QByteArray validator;
    // Whether the body starts with the bytes of `earlier`, which every check of its start and of
    // its boxes then judges too.
    bool continued = false;
    const auto on_head = [&](const HttpAnswer& head) {
        validator = head.validator;
        continued = head.from > 0;
        if (continued)
            read_partial(*earlier, head.from, take);
    };
    HttpAnswer answer;
    try {
        answer = fetch_media(context, address, take, settings, progress, continuation, on_head);
    } catch (const Failure& failure) {
        // The answer itself was checked before its head was told: the start that fails is the
        // partial file's.
        if (continued && failure.kind == FailureKind::not_recording)
            throw UnfitPartial{failure};
        if (partial == Partial::keep && worth_continuing(failure) && !validator.isEmpty() &&
            written > 0) {
            if (const auto not_kept = keep_partial(media, *folder, name, validator))
                throw retold(failure,
                             FailureDetail::tr("%1; %2").arg(failure.message(), *not_kept));
        }
        throw;
    }
    try {
        recording_start.finish(write);
        if (!boxes.whole(answer.length >= 0))
            throw Failure(FailureKind::cut_off,
                          FailureDetail::tr("not a whole media file: its boxes do not end with "
                                            "the body, or it has no moov box: %1")
                              .arg(address));
    } catch (const Failure& failure) {
        if (continued && failure.kind != FailureKind::cannot_write)
            throw UnfitPartial{failure};
        throw;
    }
    return FetchedMedia(std::move(media), std::move(early_sync), folder, name);
}

} // namespace

HttpAnswer fetch_media(TaskContext& context, const QString& address, const BodySink& sink,
                       const TransferSettings& settings, const Progress& progress,
                       const Continuation& continuation, const HeadSink& on_head) {
    return http_get({.url = web_address(address),
                     .body = Body::recording,
                     .settings = settings,
                     .continuation = continuation,
                     .sink = sink,
                     .progress = progress,
                     .on_head = on_head},
                    context);
}

MediaFile::MediaFile(std::shared_ptr<const Folder> folder, const QString& name, OriginMark mark)
    : folder_(std::move(folder))
    , file_(std::make_unique<QFile>())
    , mark_(std::move(mark)) {
    int handle = -1;
    temporary_name_ = open_temporary_file(folder_, name, handle);
    // Unbuffered: every write then reaches the system at once and its error shows there.
    if (!file_->open(handle, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        const Failure failure(
            FailureKind::cannot_write,
            FailureDetail::tr("cannot write %1: %2").arg(temporary_path(), file_->errorString()));
        file_.reset();
        remove_temporary_file(*folder_, temporary_name_);
        throw failure;
    }
}

MediaFile::MediaFile(MediaFile&& other) noexcept
    : folder_(std::move(other.folder_))
    , temporary_name_(std::exchange(other.temporary_name_, QString()))
    , file_(std::move(other.file_))
    , mark_(std::move(other.mark_)) {}

MediaFile::~MediaFile() {
    if (temporary_name_.isEmpty())
        return;
    // Closed first: Windows removes a file only once no handle holds it open.
    file_.reset();
    remove_temporary_file(*folder_, temporary_name_);
}

qint64 MediaFile::size() const {
    return file_->size();
}

bool MediaFile::same_bytes_as(const QString& name) const {
    QFile mine;
    QFile theirs;
    const int my_handle = folder_->open_file(temporary_name_);
    if (my_handle < 0 || !mine.open(my_handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    const int handle = folder_->open_file(name);
    if (handle < 0 || !theirs.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ||
        mine.size() != theirs.size())
        return false;
    constexpr qint64 step = 1024 * 1024;
    for (;;) {
        const QByteArray bytes = read_up_to(mine, step);
        if (bytes != read_up_to(theirs, step))
            return false;
        if (bytes.size() < step)
            return true;
    }
}

Failure MediaFile::cannot_place(const QString& name) const {
    return Failure(FailureKind::cannot_write,
                   FailureDetail::tr("cannot write %1: %2")
                       .arg(folder_->path_of(name), qt_error_string(last_error())));
}

void MediaFile::placed(const QString& name) {
    // Known by its own name now: a later run's clean-up must never take it for a left-over.
    remove_temporary_mark(file_->handle(), folder_->path_of(name));
    forget_temporary_file(*folder_, temporary_name_);
    temporary_name_.clear();
    file_.reset();
}

void MediaFile::place_at(const QString& name) {
    if (!try_place_at(name))
        throw cannot_place(name);
}

bool MediaFile::try_place_at(const QString& name) {
    if (!folder_->rename_replacing(temporary_name_, name))
        return false;
    placed(name);
    return true;
}

bool MediaFile::place_if_free(const QString& name) {
    switch (folder_->rename_if_free(temporary_name_, name)) {
    case Folder::Renamed::done:
        placed(name);
        return true;
    case Folder::Renamed::taken:
        return false;
    case Folder::Renamed::failed:
        break;
    }
    throw cannot_place(name);
}

std::shared_ptr<const Folder> open_folder(const QString& folder) {
    auto opened = std::make_shared<Folder>(folder);
    if (!opened->is_open())
        throw Failure(
            FailureKind::cannot_write,
            FailureDetail::tr("cannot write %1: %2").arg(folder, qt_error_string(last_error())));
    return opened;
}

MediaFile fetch_media_file(TaskContext& context, const QString& address, const QString& folder,
                           const QString& name, const OriginMark& mark,
                           const TransferSettings& settings, const Progress& progress,
                           Partial partial) {
    return fetch_media_file(context, address, open_folder(folder), name, mark, settings, progress,
                            partial);
}

FetchedMedia::FetchedMedia(MediaFile media, std::unique_ptr<EarlySync> early_sync,
                           std::shared_ptr<const Folder> folder, QString name)
    : media_(std::move(media))
    , early_sync_(std::move(early_sync))
    , folder_(std::move(folder))
    , name_(std::move(name)) {}

FetchedMedia::FetchedMedia(FetchedMedia&& other) noexcept = default;

FetchedMedia::~FetchedMedia() = default;

MediaFile FetchedMedia::settle() {
    QFile& file = media_.file();
    const QString path = media_.temporary_path();
    const auto sync_failed = [&](int error) {
        return Failure(FailureKind::cannot_write,
                       FailureDetail::tr("cannot write %1: %2").arg(path, qt_error_string(error)));
    };
    if (const int error = early_sync_->finish())
        throw sync_failed(error);
    if (!sync_to_disk(file.handle()))
        throw sync_failed(last_error());
    write_origin_mark(file.handle(), path, media_.mark());
    // A partial file of this recording is of no more use now that the whole recording is here,
    // and would otherwise stay hidden beside it for good.
    remove_partial_files(*folder_, name_, media_.mark());
    early_sync_.reset();
    return std::move(media_);
}

MediaFile fetch_media_file(TaskContext& context, const QString& address,
                           const std::shared_ptr<const Folder>& folder, const QString& name,
                           const OriginMark& mark, const TransferSettings& settings,
                           const Progress& progress, Partial partial) {
    return fetch_media_body(context, address, folder, name, mark, settings, progress, partial)
        .settle();
}

FetchedMedia fetch_media_body(TaskContext& context, const QString& address,
                              const std::shared_ptr<const Folder>& folder, const QString& name,
                              const OriginMark& mark, const TransferSettings& settings,
                              const Progress& progress, Partial partial) {
    std::optional<PartialFile> earlier;
    if (partial == Partial::keep)
        earlier = find_partial_file(*folder, name, mark);
    if (!earlier)
        return fetch_body_once(context, address, folder, name, mark, settings, progress, partial,
                               nullptr);
    // Once the recording has come whole, settling removes the partial file.
    try {
        return fetch_body_once(context, address, folder, name, mark, settings, progress, partial,
                               &*earlier);
    } catch (const UnfitPartial& unfit) {
        // Kept, it would fail every later run the same way: the recording starts again, once.
        // Closed before it is removed: Windows removes a file only once no handle holds it open.
        const QString unfit_name = earlier->name;
        earlier.reset();
        remove_partial_files(*folder, name, mark);
        try {
            return fetch_body_once(context, address, folder, name, mark, settings, progress,
                                   partial, nullptr);
        } catch (const Failure& failure) {
            throw retold(
                failure,
                FailureDetail::tr("the partial file %1 failed its check (%2): removed, "
                                  "and the recording fetched again from its start: %3")
                    .arg(folder->path_of(unfit_name), unfit.failure.message(), failure.message()));
        }
    }
}

QString media_file_path(const QString& folder, const Recording& recording, int copy,
                        FileNameRules rules) {
    return folder + u'/' + NameTemplate().file_name(recording, copy, rules);
}

} // namespace tervalo
