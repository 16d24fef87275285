#include "cli/download_archive.h"

#include "cli/texts.h"
#include "net/failure.h"
#include "system/platform.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// An identity as one line of the file: a line feed or carriage return in a share id must not
// split it, so those and "%" are written as in addresses.
QByteArray line_of(const QString& identity) {
    QByteArray line = identity.toUtf8();
    line.replace('%', "%25").replace('\n', "%0A").replace('\r', "%0D");
    return line + '\n';
}

Failure cannot_use(const QString& path, const QString& reason) {
    return Failure(FailureKind::cannot_write, Text::tr("无法使用 %1：%2").arg(path, reason));
}

} // namespace

QString prepare_archive(const QString& path) {
    QFile file(path);
    if (!file.exists() && !append_to_file(path, {}))
        return Text::tr("无法建立下载记录文件：%1（%2）").arg(path, qt_error_string(last_error()));
    if (!file.open(QIODevice::ReadOnly))
        return Text::tr("无法读取下载记录文件：%1（%2）").arg(path, file.errorString());
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n" &&
        !append_to_file(path, "\n"))
        return Text::tr("无法写入下载记录文件：%1（%2）").arg(path, qt_error_string(last_error()));
    return {};
}

DownloadArchive::DownloadArchive(QString path)
    : path_(std::move(path)) {}

void DownloadArchive::read_new_lines() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(read_up_to_))
        throw cannot_use(path_, file.errorString());
    const QByteArray added = file.readAll();
    // A line that another process is writing counts once its line feed is there.
    const qsizetype end = added.lastIndexOf('\n') + 1;
    for (const QByteArray& line : added.first(end).split('\n')) {
        if (!line.isEmpty())
            lines_.insert(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
    }
    read_up_to_ += end;
}

bool DownloadArchive::contains(const QString& identity) {
    const std::lock_guard lock(mutex_);
    read_new_lines();
    return lines_.contains(QString::fromUtf8(line_of(identity).chopped(1)));
}

void DownloadArchive::add(const QString& identity) {
    if (!append_to_file(path_, line_of(identity)))
        throw cannot_use(path_, qt_error_string(last_error()));
}

} // namespace tervalo::cli
