#include "downloads/temporary_files.h"

#include "downloads/file_names.h"
#include "net/failure.h"
#include "system/origin_mark.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

constexpr QLatin1StringView temporary_ending(".tervalo-part");
constexpr int random_letters = 6;

// A temporary file is left to its owner this long: longer than any recording takes to arrive.
constexpr std::chrono::hours left_over_age{24};

QString temporary_file_name(const QString& name) {
    static constexpr char16_t letters[] =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < random_letters; ++i)
        random += QChar(letters[QRandomGenerator::global()->bounded(int(std::size(letters)) - 1)]);
    return u'.' +
           utf8_start(name, longest_file_name - 2 - random_letters - temporary_ending.size()) +
           u'.' + random + QString(temporary_ending);
}

struct InUse {
    std::shared_ptr<const Folder> folder;
    QString name;
};

// The temporary files of this process, and whether new ones are allowed now. One for the process,
// not one handed down by each run's owner: the end that does not wait for the workers (the
// window's close, tervalo-cli's second Ctrl+C) must reach every file that any task of the process
// holds, and that end comes from a signal, not from a run. Refusals end (NewTemporaryFilesRefused)
// so that no test depends on another having run before it.
class Registry {
public:
    QString open(const std::shared_ptr<const Folder>& folder, const QString& name, int& handle) {
        // Made under the lock, so that no file exists that remove_all could miss.
        const std::lock_guard lock(mutex_);
        if (refusals_ > 0)
            throw Failure(FailureKind::cannot_write,
                          FailureDetail::tr("cannot write %1: the program is ending")
                              .arg(folder->path_of(name)));
        for (int attempt = 0;; ++attempt) {
            const QString temporary = temporary_file_name(name);
            handle = folder->open_new_file(temporary);
            if (handle >= 0) {
                files_.push_back({folder, temporary});
                return temporary;
            }
            const int error = last_error();
            if (folder->entry_kind_of(temporary) == EntryKind::none || attempt == 100)
                throw Failure(FailureKind::cannot_write,
                              FailureDetail::tr("cannot write %1: %2")
                                  .arg(folder->path_of(temporary), qt_error_string(error)));
        }
    }

    void forget(const Folder& folder, const QString& name, bool remove) {
        const std::lock_guard lock(mutex_);
        const auto file = std::find_if(files_.begin(), files_.end(), [&](const InUse& in_use) {
            return in_use.folder.get() == &folder && in_use.name == name;
        });
        if (file == files_.end())
            return;
        if (remove)
            folder.remove(name);
        files_.erase(file);
    }

    void refuse(int more) {
        const std::lock_guard lock(mutex_);
        refusals_ += more;
    }

    void remove_all() {
        const std::lock_guard lock(mutex_);
        for (const InUse& file : files_)
            file.folder->remove(file.name);
        files_.clear();
    }

private:
    std::mutex mutex_;
    std::list<InUse> files_;
    int refusals_ = 0;
};

Registry& registry() {
    static Registry registry;
    return registry;
}

} // namespace

bool is_temporary_file_name(const QString& name) {
    static const QRegularExpression pattern(u"^\\..+\\.[A-Za-z0-9]{%1}"_s.arg(random_letters) +
                                                QRegularExpression::escape(temporary_ending) + u'$',
                                            QRegularExpression::DotMatchesEverythingOption |
                                                QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QString open_temporary_file(const std::shared_ptr<const Folder>& folder, const QString& name,
                            int& handle) {
    const QString temporary = registry().open(folder, name, handle);
    // Outside the record's lock, which every thread takes: on Windows the volume is looked at.
    write_temporary_mark(handle, folder->path_of(temporary));
    return temporary;
}

void remove_temporary_file(const Folder& folder, const QString& name) {
    registry().forget(folder, name, true);
}

void forget_temporary_file(const Folder& folder, const QString& name) {
    registry().forget(folder, name, false);
}

NewTemporaryFilesRefused::NewTemporaryFilesRefused() {
    registry().refuse(1);
}

NewTemporaryFilesRefused::NewTemporaryFilesRefused(NewTemporaryFilesRefused&& other) noexcept
    : refusing_(std::exchange(other.refusing_, false)) {}

NewTemporaryFilesRefused::~NewTemporaryFilesRefused() {
    if (refusing_)
        registry().refuse(-1);
}

NewTemporaryFilesRefused remove_temporary_files_in_use() {
    // Refused first, so that no file is made after the last one removed.
    NewTemporaryFilesRefused refused;
    registry().remove_all();
    return refused;
}

void remove_left_over_temporary_files(const Folder& folder) {
    // Where the file system keeps no marks, the name alone tells: no recording takes such a name.
    const auto marked = [](int handle, const QString& path) {
        return temporary_mark_of(handle, path) != TemporaryMark::missing;
    };
    for (const QString& name : folder.names()) {
        if (is_temporary_file_name(name))
            folder.remove_if_unused(name, left_over_age, marked);
    }
}

} // namespace tervalo
