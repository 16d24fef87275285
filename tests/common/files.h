#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// Looking at what a download left on disk.
namespace tervalo::test {

// The bytes of the file at `path`, or a note saying it cannot be read, so that a comparison
// with the expected bytes fails with a message that says why.
QByteArray file_bytes(const QString& path);

// Writes `bytes` to a new or emptied file at `path`; false when any of it could not be written.
bool write_file(const QString& path, const QByteArray& bytes);

// Sets the time the file at `path` was last written to `age` ago.
bool age_file(const QString& path, std::chrono::seconds age);

// Marks the file at `path` as the program marks its temporary files, as a run that was ended
// before it could remove one leaves it; false when the file system keeps no such mark.
bool mark_as_temporary(const QString& path);

// Everything in `folder` by name, hidden and system files included, so that a temporary file
// left behind shows.
QStringList folder_entries(const QString& folder);

// Whether this is a Windows program running under Wine, whose drives are folders of the host:
// names there are held to the host's limits, 255 bytes of UTF-8.
bool under_wine();

} // namespace tervalo::test
