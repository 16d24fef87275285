/*
 * Helpers with which tests prepare files and look at the results on disk. Those that change a file
 * report failure through their return value, and the ones for age and temporary mark read the file
 * back, since a file system can accept such a change without keeping it.
 */
#include "files.h"

#include "system/origin_mark.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace tervalo::test {

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot read " + path.toUtf8() + ": " + file.errorString().toUtf8() + ")";
    return file.readAll();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // The flush belongs to the check: writes are buffered, so a full disk may show only when the
    // bytes are handed to the system.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

bool age_file(const QString& path, std::chrono::seconds age) {
    const QDateTime then = QDateTime::currentDateTime().addSecs(-age.count());
#ifdef Q_OS_WIN
    QFile file(path);
    // ReadWrite keeps the contents, where WriteOnly alone would empty the file.
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(then, QFileDevice::FileModificationTime))
        return false;
    file.close();
#else
    // Both times at once: fusefat drops a modification time that comes without the access time.
    const timespec times[2] = {{then.toSecsSinceEpoch(), 0}, {then.toSecsSinceEpoch(), 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        return false;
#endif
    // Allows a second for file systems that store times coarsely.
    return QFileInfo(path).lastModified() <= then.addSecs(1);
}

bool mark_as_temporary(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    tervalo::write_temporary_mark(file.handle(), path);
    return tervalo::temporary_mark_of(file.handle(), path) == tervalo::TemporaryMark::carried;
}

QStringList folder_entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool under_wine() {
#ifdef Q_OS_WIN
    // Wine's ntdll has this export; Windows' has not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

} // namespace tervalo::test
