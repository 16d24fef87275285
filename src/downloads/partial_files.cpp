#include "downloads/partial_files.h"

#include "downloads/file_names.h"
#include "downloads/saved_files.h"

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

constexpr QLatin1StringView partial_ending(".part");

} // namespace

QString partial_file_name(const QString& name) {
    const QString stem = utf8_start(name, longest_file_name - 1 - partial_ending.size());
    return u'.' + stem + QString(partial_ending);
}

bool is_partial_file_name(const QString& name) {
    return name.size() > 1 + partial_ending.size() && name.startsWith(u'.') &&
           name.endsWith(partial_ending, Qt::CaseInsensitive);
}

std::optional<PartialFile> find_partial_file(const Folder& folder, const QString& name,
                                             const OriginMark& mark) {
    const QString partial = partial_file_name(name);
    const int handle = folder.open_file(partial);
    if (handle < 0)
        return std::nullopt;
    PartialFile found{.file = std::make_unique<QFile>(), .size = 0, .validator = {}};
    if (!found.file->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    const auto partial_mark = read_origin_mark(handle, folder.path_of(partial));
    if (!partial_mark || partial_mark->validator.isEmpty() ||
        recording_identity(*partial_mark) != recording_identity(mark))
        return std::nullopt;
    found.size = found.file->size();
    found.validator = partial_mark->validator.toUtf8();
    if (found.size <= 0)
        return std::nullopt;
    return found;
}

bool worth_continuing(const Failure& failure) {
    switch (failure.kind) {
    case FailureKind::unreachable:
    case FailureKind::stalled:
    case FailureKind::too_slow:
    case FailureKind::cut_off:
    case FailureKind::stopped:
        return true;
    default:
        return false;
    }
}

} // namespace tervalo
