#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Where a saved file came from, kept with the file as browsers keep it with their downloads, so
// that the file managers and other programs show it and a later run can tell its recording.
namespace tervalo {

struct OriginMark {
    QString media_url; // the address the bytes came from
    QString page_url;  // the share page that offered them
    // Of a partial file only: the ETag or Last-Modified date of the answer its bytes came from,
    // which a later request for the rest names. Empty on a whole file.
    QString validator{};

    friend bool operator==(const OriginMark&, const OriginMark&) = default;
};

// Marks the file at `path`: on Linux the extended attributes user.xdg.origin.url and
// user.xdg.referrer.url, on macOS com.apple.metadata:kMDItemWhereFroms, on Windows the
// Zone.Identifier stream. A validator goes into user.tervalo.validator (Linux),
// com.tervalo.validator (macOS) or a TervaloValidator= line of Zone.Identifier. Best effort: a
// file system that keeps no marks (FAT, exFAT) leaves the file without one, and that is no
// failure.
void write_origin_mark(const QString& path, const OriginMark& mark);

// The mark of the file at `path`, read without following a link; none when it has none.
std::optional<OriginMark> read_origin_mark(const QString& path);

// As above, for the file open as the C file `handle` at `path`: on POSIX through the handle
// alone, so that it is that very file, wherever its path now leads; on Windows through `path`,
// whose folder is held in place (Folder).
void write_origin_mark(int handle, const QString& path, const OriginMark& mark);
std::optional<OriginMark> read_origin_mark(int handle, const QString& path);

// The mark of a temporary file that the program writes into, by which a later run tells a file
// it left behind from anyone else's: user.tervalo.temporary (Linux), com.tervalo.temporary
// (macOS), a TervaloTemporary stream (Windows), on the file open as the C file `handle` at `path`,
// taken as the origin's mark takes them. Written best effort, as that one is.
void write_temporary_mark(int handle, const QString& path);
void remove_temporary_mark(int handle, const QString& path);

enum class TemporaryMark {
    carried,
    missing,
    not_kept, // the file system keeps no marks (FAT, exFAT): none can be told
};
TemporaryMark temporary_mark_of(int handle, const QString& path);

// The two forms of a mark that are not plain text, here for every system so that they can be
// checked anywhere. kMDItemWhereFroms is a binary property list of the media address and the
// page; Zone.Identifier is Windows' "[ZoneTransfer]" text with HostUrl= and ReferrerUrl=.
QByteArray where_froms_plist(const OriginMark& mark);
std::optional<OriginMark> origin_from_where_froms(QByteArrayView plist);
QByteArray zone_identifier(const OriginMark& mark);
std::optional<OriginMark> origin_from_zone_identifier(QByteArrayView text);

} // namespace tervalo
