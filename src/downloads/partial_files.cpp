#include "downloads/partial_files.h"

#include "downloads/saved_files.h"

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

constexpr QLatin1StringView partial_ending(".part");
// The longest name the file systems take, in bytes of UTF-8.
constexpr qsizetype longest_name = 255;

} // namespace

QString partial_file_name(const QString& name) {
    QString stem = name;
    const qsizetype budget = longest_name - 1 - partial_ending.size();
    while (stem.toUtf8().size() > budget)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return u'.' + stem + QString(partial_ending);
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
