#include "cli/download_archive.h"

#include "cli/texts.h"
#include "net/failure.h"
#include "system/platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// How much of the file is read at a time: an archive of millions of lines is never held whole.
constexpr qint64 chunk_size = 1 << 20;

// An identity as one line of the file: a line feed or carriage return in a share id must not
// split it, so those and "%" are written as in addresses.
QByteArray line_of(const QString& identity) {
    QByteArray line = identity.toUtf8();
    line.replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D");
    return line + '\n';
}

// Why the archive at `path` could not be opened or written, where the system said `error`: what
// stands there being no regular file, which the system tells in no clear words, or the error.
QString reason(const QString& path, int error) {
    const QFileInfo info(path);
    return info.exists() && !info.isFile() ? Text::tr("不是普通文件") : qt_error_string(error);
}

Failure cannot_use(const QString& path, const QString& reason) {
    return Failure(FailureKind::cannot_write, Text::tr("无法使用 %1：%2").arg(path, reason));
}

// Opens the archive at `path` for reading into `file`; what is wrong otherwise.
QString open_archive(QFile& file, const QString& path) {
    const int handle = open_regular_file(path);
    if (handle < 0)
        return reason(path, last_error());
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return file.errorString();
    return {};
}

// Hands `take` each line of `file` from where it stands on, without its line end, empty lines
// left out; returns how many bytes the lines took. A last line without its line feed is left
// for later: another process may be writing it.
qint64 read_lines(QFile& file, const std::function<void(QByteArrayView line)>& take) {
    QByteArray unread;
    qint64 taken = 0;
    for (QByteArray chunk; !(chunk = file.read(chunk_size)).isEmpty();) {
        unread += chunk;
        qsizetype start = 0;
        for (qsizetype end; (end = unread.indexOf('\n', start)) >= 0; start = end + 1) {
            QByteArrayView line = QByteArrayView(unread).sliced(start, end - start);
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                take(line);
        }
        taken += start;
        unread.remove(0, start);
    }
    return taken;
}

// How many line feeds `file` holds from where it stands on.
qsizetype count_lines(QFile& file) {
    qsizetype count = 0;
    for (QByteArray chunk; !(chunk = file.read(chunk_size)).isEmpty();)
        count += chunk.count('\n');
    return count;
}

} // namespace

QString prepare_archive(const QString& path) {
    if (!QFileInfo::exists(path) && !append_to_file(path, {}))
        return Text::tr("无法建立下载记录文件：%1（%2）").arg(path, reason(path, last_error()));
    QFile file;
    if (const QString problem = open_archive(file, path); !problem.isEmpty())
        return Text::tr("无法读取下载记录文件：%1（%2）").arg(path, problem);
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n" &&
        !append_to_file(path, "\n"))
        return Text::tr("无法写入下载记录文件：%1（%2）").arg(path, reason(path, last_error()));
    return {};
}

DownloadArchive::DownloadArchive(QString path)
    : path_(std::move(path)) {}

DownloadArchive::Digest DownloadArchive::digest_of(QByteArrayView line) {
    const QByteArray hash = QCryptographicHash::hash(line, QCryptographicHash::Blake2s_128);
    Digest digest;
    static_assert(sizeof digest == 16);
    std::memcpy(digest.data(), hash.constData(), sizeof digest);
    return digest;
}

void DownloadArchive::read_new_lines() {
    QFile file;
    if (const QString problem = open_archive(file, path_); !problem.isEmpty())
        throw cannot_use(path_, problem);
    const auto go_to_unread = [&] {
        if (!file.seek(read_up_to_))
            throw cannot_use(path_, file.errorString());
    };
    go_to_unread();
    // Counted first, so that the vector is allocated once: grown as it fills, it would at its
    // last step hold its old storage and its new one, half as large again, at once.
    std::vector<Digest> read;
    read.reserve(count_lines(file));
    go_to_unread();
    read_up_to_ += read_lines(file, [&](QByteArrayView line) { read.push_back(digest_of(line)); });
    if (file.error() != QFileDevice::NoError)
        throw cannot_use(path_, file.errorString());
    if (first_lines_.empty()) {
        std::sort(read.begin(), read.end());
        first_lines_ = std::move(read);
    } else {
        later_lines_.insert(read.cbegin(), read.cend());
    }
}

bool DownloadArchive::contains(const QString& identity) {
    const std::lock_guard lock(mutex_);
    read_new_lines();
    const Digest digest = digest_of(line_of(identity).chopped(1));
    return std::binary_search(first_lines_.cbegin(), first_lines_.cend(), digest) ||
           later_lines_.contains(digest);
}

void DownloadArchive::add(const QString& identity) {
    if (!append_to_file(path_, line_of(identity)))
        throw cannot_use(path_, reason(path_, last_error()));
}

} // namespace tervalo::cli
