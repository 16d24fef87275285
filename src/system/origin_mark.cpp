/*
 * Records with a downloaded file where it came from, and reads that back: in a named stream on
 * Windows, in a binary property list on macOS, in plain attributes on Linux. The overloads that
 * take only a path open the file where the platform needs a handle, then pass on to those that
 * take one, which build or parse the platform's form. Writing reports no failure, and a mark with
 * neither URL reads as none. The temporary mark is kept apart from the origin, and its presence
 * alone counts.
 */
#include "system/origin_mark.h"

#include "system/folder.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtEndian>

#include <algorithm>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#else
#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// A mark is a few hundred bytes; anything far larger is not one of ours.
constexpr qsizetype largest_mark = 64 * 1024;

// The object a binary property list's marker byte and count stand for. A count of 15 or more
// follows the marker as an integer object of 1, 2 or 4 bytes, the fewest that hold it.
QByteArray plist_object(quint8 kind, qsizetype count, const QByteArray& payload) {
    // The kind fills the high four bits and the count the low four: kind 5 with count 11 is 0x5b.
    // A low half of 15 is kept to say that the count follows.
    if (count < 15)
        return char(kind << 4 | count) + payload;
    // The power of two that gives the count's length in bytes. A count of 300 gives 1, so two
    // bytes: for kind 5 the object starts 0x5f 0x11 0x01 0x2c.
    const int size_power = count < 0x100 ? 0 : count < 0x10000 ? 1 : 2;
    QByteArray object;
    object.append(char(kind << 4 | 0x0f));
    object.append(char(0x10 | size_power));
    for (int shift = (8 << size_power) - 8; shift >= 0; shift -= 8)
        object.append(char(count >> shift));
    return object + payload;
}

// Kind 5 holds one byte per character and kind 6 big-endian UTF-16. The count is of UTF-16 units,
// not bytes: "é" becomes 0x61 0x00 0xe9.
QByteArray plist_string(const QString& text) {
    const bool ascii =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return plist_object(0x5, text.size(), text.toLatin1());
    QByteArray utf16(text.size() * 2, Qt::Uninitialized);
    qToBigEndian<char16_t>(text.utf16(), text.size(), utf16.data());
    return plist_object(0x6, text.size(), utf16);
}

// The bytes 0x01 0x2c give 300. Callers pass at most eight bytes, as more would push the first
// ones out of the value.
quint64 big_endian(QByteArrayView bytes) {
    quint64 value = 0;
    for (const char byte : bytes)
        value = value << 8 | quint8(byte);
    return value;
}

// Reads a binary property list that holds one array of strings: what kMDItemWhereFroms holds.
class WhereFroms {
public:
    // Only a view is kept, so the bytes must outlive this object; the strings it returns are
    // copies.
    explicit WhereFroms(QByteArrayView plist)
        : plist_(plist) {}

    // Works from the end: the trailer locates the offset table, the table locates the array, and
    // the array's references lead back through the table to the strings. It also sets the fields
    // that the private methods read, so none of them may run before it.
    std::optional<QStringList> strings() {
        if (plist_.size() < 8 + 32 || !plist_.startsWith("bplist0"))
            return std::nullopt;
        // The trailer gives the width of a table entry at byte 6 and of a reference at byte 7,
        // then three eight-byte numbers: how many objects there are, which is the outermost, and
        // where the table starts.
        const QByteArrayView trailer = plist_.last(32);
        offset_size_ = quint8(trailer[6]);
        ref_size_ = quint8(trailer[7]);
        objects_ = big_endian(trailer.sliced(8, 8));
        const quint64 top = big_endian(trailer.sliced(16, 8));
        table_ = big_endian(trailer.sliced(24, 8));
        if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8 ||
            objects_ > quint64(plist_.size()) ||
            table_ + objects_ * offset_size_ > quint64(plist_.size() - 32))
            return std::nullopt;
        const auto top_at = offset_of(top);
        if (!top_at || *top_at >= quint64(plist_.size()) || quint8(plist_[*top_at]) >> 4 != 0xa)
            return std::nullopt;
        // From here `at` is a cursor: count_at leaves it on the first reference, and the loop
        // moves it one reference at a time.
        qsizetype at = qsizetype(*top_at);
        const auto count = count_at(at);
        if (!count || at + qsizetype(*count * ref_size_) > plist_.size())
            return std::nullopt;
        QStringList strings;
        for (quint64 i = 0; i < *count; ++i) {
            // A reference is an object's number, not its position. One that leads to anything but
            // a string makes the whole list unreadable, so the strings returned never have gaps.
            const auto string = string_of(big_endian(plist_.sliced(at, ref_size_)));
            if (!string)
                return std::nullopt;
            strings.append(*string);
            at += ref_size_;
        }
        return strings;
    }

private:
    // Looks up where an object starts: with a table at 60 and two-byte entries, object 3 has its
    // entry at 66. The offset found is not checked here, so a caller must compare it with the
    // list's size before using it.
    std::optional<quint64> offset_of(quint64 object) const {
        if (object >= objects_)
            return std::nullopt;
        return big_endian(plist_.sliced(qsizetype(table_ + object * offset_size_), offset_size_));
    }

    // The count after the marker at `at`, which moves past it.
    std::optional<quint64> count_at(qsizetype& at) const {
        // The caller has made sure that `at` lies inside the list.
        const quint8 marker = quint8(plist_[at++]);
        if ((marker & 0x0f) != 0x0f)
            return marker & 0x0f;
        if (at >= plist_.size() || quint8(plist_[at]) >> 4 != 0x1)
            return std::nullopt;
        // The integer's low four bits are a power of two: 0x11 announces two bytes. More than
        // eight would not fit the result.
        const qsizetype size = qsizetype(1) << (quint8(plist_[at]) & 0x0f);
        if (size > 8 || at + 1 + size > plist_.size())
            return std::nullopt;
        const quint64 count = big_endian(plist_.sliced(at + 1, size));
        at += 1 + size;
        return count;
    }

    std::optional<QString> string_of(quint64 object) const {
        const auto offset = offset_of(object);
        if (!offset || *offset >= quint64(plist_.size()))
            return std::nullopt;
        qsizetype at = qsizetype(*offset);
        // Taken before count_at moves `at` past the marker.
        const quint8 kind = quint8(plist_[at]) >> 4;
        const auto count = count_at(at);
        if (!count || (kind != 0x5 && kind != 0x6))
            return std::nullopt;
        const quint64 size = kind == 0x5 ? *count : *count * 2;
        if (size > quint64(plist_.size() - at))
            return std::nullopt;
        const QByteArrayView bytes = plist_.sliced(at, qsizetype(size));
        if (kind == 0x5)
            return QString::fromLatin1(bytes);
        QString text(qsizetype(*count), Qt::Uninitialized);
        qFromBigEndian<char16_t>(bytes.data(), text.size(), text.data());
        return text;
    }

    QByteArrayView plist_;
    // Widths in bytes of a table entry and of a reference; strings() lets only 1 to 8 through.
    quint8 offset_size_ = 0;
    quint8 ref_size_ = 0;
    quint64 objects_ = 0;
    // Where the offset table starts, counted from the first byte of the list.
    quint64 table_ = 0;
};

// Either URL is enough for a mark. A validator alone is not, since it would tell nothing of the
// origin.
std::optional<OriginMark> mark_of(const QString& media_url, const QString& page_url,
                                  const QString& validator = {}) {
    if (media_url.isEmpty() && page_url.isEmpty())
        return std::nullopt;
    return OriginMark{.media_url = media_url, .page_url = page_url, .validator = validator};
}

#if defined(Q_OS_LINUX)
// The first two names are the freedesktop.org ones, which other programs read and write too; the
// last two are this program's own. Changing any of them would leave the marks on existing files
// unread.
const char media_attribute[] = "user.xdg.origin.url";
const char page_attribute[] = "user.xdg.referrer.url";
const char validator_attribute[] = "user.tervalo.validator";
const char temporary_attribute[] = "user.tervalo.temporary";
#elif defined(Q_OS_MACOS)
// Spotlight's attribute for a file's sources, which the Finder shows as well; its value has to be
// a binary property list.
const char where_froms_attribute[] = "com.apple.metadata:kMDItemWhereFroms";
const char validator_attribute[] = "com.tervalo.validator";
const char temporary_attribute[] = "com.tervalo.temporary";
#endif

#if defined(Q_OS_WIN)
// A name after a colon addresses a stream of the file. This is the one in which Windows itself
// looks for the zone of a download.
std::wstring zone_stream(const QString& path) {
    return win32_path(path) + L":Zone.Identifier";
}

// A stream of its own, so that removing the temporary mark leaves the origin as it is.
std::wstring temporary_stream(const QString& path) {
    return win32_path(path) + L":TervaloTemporary";
}

// Whether the volume that holds `path` keeps named streams. NTFS does; FAT and exFAT refuse one,
// and Wine, which keeps none either, makes a file of that name, colon and all, beside the file.
bool keeps_named_streams(const QString& path) {
    const std::wstring native = win32_path(path);
    // The volume's root is never longer than a path on it, however long that is.
    std::wstring root(native.size() + 2, L'\0');
    DWORD flags = 0;
    // A query that fails counts as a volume without streams, so the callers then write nothing.
    return GetVolumePathNameW(native.c_str(), root.data(), DWORD(root.size())) &&
           GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS) != 0;
}
#else
// Extended attributes of a file open as `handle`. A file system without them refuses, and so
// does a file where the attributes are not allowed: that is no mark.
QByteArray attribute(int handle, const char* name) {
    // The system refuses a value larger than the buffer instead of cutting it, so an oversized one
    // comes back empty, just as a missing one does.
    QByteArray value(largest_mark, Qt::Uninitialized);
#if defined(Q_OS_MACOS)
    const ssize_t size = ::fgetxattr(handle, name, value.data(), size_t(value.size()), 0, 0);
#else
    const ssize_t size = ::fgetxattr(handle, name, value.data(), size_t(value.size()));
#endif
    value.resize(size > 0 ? size : 0);
    return value;
}

// Flags of 0 create the attribute or replace the one there.
void set_attribute(int handle, const char* name, const QByteArray& value) {
#if defined(Q_OS_MACOS)
    ::fsetxattr(handle, name, value.constData(), size_t(value.size()), 0, 0);
#else
    ::fsetxattr(handle, name, value.constData(), size_t(value.size()), 0);
#endif
}

void remove_attribute(int handle, const char* name) {
#if defined(Q_OS_MACOS)
    ::fremovexattr(handle, name, 0);
#else
    ::fremovexattr(handle, name);
#endif
}

// Whether the file open as `handle` has the attribute `name`; none when its file system keeps no
// attributes, or none of this namespace (tmpfs before Linux 6.6 keeps no user.*).
std::optional<bool> has_attribute(int handle, const char* name) {
#if defined(Q_OS_MACOS)
    const ssize_t size = ::fgetxattr(handle, name, nullptr, 0, 0, 0);
#else
    // A size of 0 asks only for the value's length, so an attribute with an empty value still
    // counts as present.
    const ssize_t size = ::fgetxattr(handle, name, nullptr, 0);
#endif
    if (size >= 0)
        return true;
    // These errors say that attributes are not supported here; any other, such as the attribute
    // not being there, gives false.
    if (errno == ENOTSUP || errno == EOPNOTSUPP)
        return std::nullopt;
    return false;
}

// Runs `use` on the regular file at `path` opened for reading, never on a link or what it points
// at; false when there is no such file.
template <typename Use> bool with_file(const QString& path, Use use) {
    const QFileInfo info(path);
    const Folder folder(info.path());
    const int handle = folder.is_open() ? folder.open_file(info.fileName()) : -1;
    if (handle < 0)
        return false;
    // The handle is closed right after, so `use` must neither keep it nor close it.
    use(handle);
    ::close(handle);
    return true;
}
#endif

} // namespace

// Lays out header, objects, offset table and trailer. With URLs of 10 and 9 ASCII characters the
// objects start at 8, 11 and 22, the table at 32 and the trailer at 35, which makes 67 bytes.
QByteArray where_froms_plist(const OriginMark& mark) {
    // One array of two strings: object 0 the array, 1 and 2 its strings; one byte per reference.
    const QByteArrayList objects{plist_object(0xa, 2, QByteArray::fromHex("0102")),
                                 plist_string(mark.media_url), plist_string(mark.page_url)};
    QByteArray plist = "bplist00";
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(plist.size()));
        plist.append(object);
    }
    const quint64 table = quint64(plist.size());
    // The table comes after all objects, so a width that holds its position holds every offset.
    const quint8 offset_size = table < 0x100 ? 1 : table < 0x10000 ? 2 : 4;
    for (const quint64 offset : offsets) {
        for (int shift = (offset_size - 1) * 8; shift >= 0; shift -= 8)
            plist.append(char(offset >> shift));
    }
    // Bytes 16 to 23, the number of the outermost object, stay zero because the array is object 0.
    QByteArray trailer(32, '\0');
    trailer[6] = char(offset_size);
    trailer[7] = 1;
    qToBigEndian<quint64>(quint64(objects.size()), trailer.data() + 8);
    qToBigEndian<quint64>(table, trailer.data() + 24);
    return plist + trailer;
}

std::optional<OriginMark> origin_from_where_froms(QByteArrayView plist) {
    const auto strings = WhereFroms(plist).strings();
    if (!strings || strings->isEmpty())
        return std::nullopt;
    // Strings after the second are ignored, and a missing second one gives an empty page URL. The
    // list has no place for a validator; read_origin_mark adds it.
    return mark_of(strings->value(0), strings->value(1));
}

// The text form of the mark, an INI section with CRLF line ends. The validator's key is this
// program's own, and its line is left out when there is none.
QByteArray zone_identifier(const OriginMark& mark) {
    // Zone 3 is the Internet, as browsers mark what they download.
    QByteArray text = "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=" + mark.page_url.toUtf8() +
                      "\r\nHostUrl=" + mark.media_url.toUtf8() + "\r\n";
    if (!mark.validator.isEmpty())
        text += "TervaloValidator=" + mark.validator.toUtf8() + "\r\n";
    return text;
}

std::optional<OriginMark> origin_from_zone_identifier(QByteArrayView text) {
    QString media_url;
    QString page_url;
    QString validator;
    // Trimming takes off the carriage return, so either kind of line end is read. Lines with other
    // keys are passed over, and of a repeated key the last one counts.
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        const QByteArray entry = line.trimmed();
        // The numbers cut off are the lengths of the keys with their "=": 8, 12 and 17.
        if (entry.startsWith("HostUrl="))
            media_url = QString::fromUtf8(entry.sliced(8));
        else if (entry.startsWith("ReferrerUrl="))
            page_url = QString::fromUtf8(entry.sliced(12));
        else if (entry.startsWith("TervaloValidator="))
            validator = QString::fromUtf8(entry.sliced(17));
    }
    return mark_of(media_url, page_url, validator);
}

void write_origin_mark(const QString& path, const OriginMark& mark) {
#if defined(Q_OS_WIN)
    // Streams are opened by path, so -1 stands in for the handle, which goes unused.
    write_origin_mark(-1, path, mark);
#else
    // A handle open for reading will do: setting an attribute needs write permission on the file,
    // not a handle opened for writing.
    with_file(path, [&](int handle) { write_origin_mark(handle, path, mark); });
#endif
}

std::optional<OriginMark> read_origin_mark(const QString& path) {
#if defined(Q_OS_WIN)
    return read_origin_mark(-1, path);
#else
    std::optional<OriginMark> mark;
    // Where the file cannot be opened the lambda never runs, and `mark` stays empty.
    with_file(path, [&](int handle) { mark = read_origin_mark(handle, path); });
    return mark;
#endif
}

void write_origin_mark(int handle, const QString& path, const OriginMark& mark) {
#if defined(Q_OS_WIN)
    Q_UNUSED(handle);
    if (!keeps_named_streams(path))
        return;
    // CREATE_ALWAYS empties an earlier mark first, so a shorter text leaves no tail of the old one
    // behind it.
    const HANDLE stream = CreateFileW(zone_stream(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE)
        return;
    const QByteArray text = zone_identifier(mark);
    DWORD written = 0;
    WriteFile(stream, text.constData(), DWORD(text.size()), &written, nullptr);
    CloseHandle(stream);
#else
    Q_UNUSED(path);
    // Best effort: a file system that keeps no marks leaves the file without one.
#if defined(Q_OS_MACOS)
    set_attribute(handle, where_froms_attribute, where_froms_plist(mark));
#else
    // An empty URL is stored as an empty value, which reads back the same as a missing attribute.
    set_attribute(handle, media_attribute, mark.media_url.toUtf8());
    set_attribute(handle, page_attribute, mark.page_url.toUtf8());
#endif
    if (!mark.validator.isEmpty())
        set_attribute(handle, validator_attribute, mark.validator.toUtf8());
#endif
}

std::optional<OriginMark> read_origin_mark(int handle, const QString& path) {
#if defined(Q_OS_WIN)
    Q_UNUSED(handle);
    // Needs no look at the volume first: OPEN_EXISTING makes nothing, so where streams are not
    // kept the open just fails.
    const HANDLE stream =
        CreateFileW(zone_stream(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (stream == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // One read of at most this size; text beyond it is left unread.
    QByteArray text(largest_mark, Qt::Uninitialized);
    DWORD read = 0;
    const bool ok = ReadFile(stream, text.data(), DWORD(text.size()), &read, nullptr);
    CloseHandle(stream);
    if (!ok)
        return std::nullopt;
    text.resize(read);
    return origin_from_zone_identifier(text);
#else
    Q_UNUSED(path);
    const QString validator = QString::fromUtf8(attribute(handle, validator_attribute));
#if defined(Q_OS_MACOS)
    auto mark = origin_from_where_froms(attribute(handle, where_froms_attribute));
    // The validator only completes a mark that the property list already gave.
    if (mark)
        mark->validator = validator;
    return mark;
#else
    return mark_of(QString::fromUtf8(attribute(handle, media_attribute)),
                   QString::fromUtf8(attribute(handle, page_attribute)), validator);
#endif
#endif
}

void write_temporary_mark(int handle, const QString& path) {
#if defined(Q_OS_WIN)
    Q_UNUSED(handle);
    if (!keeps_named_streams(path))
        return;
    const HANDLE stream = CreateFileW(temporary_stream(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Nothing is written into the stream, as its existence is the whole mark.
    if (stream != INVALID_HANDLE_VALUE)
        CloseHandle(stream);
#else
    Q_UNUSED(path);
    // The value is never read back; temporary_mark_of asks only whether the attribute is there.
    set_attribute(handle, temporary_attribute, "1");
#endif
}

void remove_temporary_mark(int handle, const QString& path) {
#if defined(Q_OS_WIN)
    Q_UNUSED(handle);
    // Deletes the named stream alone; the file and its other streams stay. Without such a stream
    // the call fails, and that is ignored.
    DeleteFileW(temporary_stream(path).c_str());
#else
    Q_UNUSED(path);
    remove_attribute(handle, temporary_attribute);
#endif
}

// Tells a file without the mark from a place that could not have kept one, so that a caller need
// not take the absence there as an answer.
TemporaryMark temporary_mark_of(int handle, const QString& path) {
#if defined(Q_OS_WIN)
    Q_UNUSED(handle);
    if (!keeps_named_streams(path))
        return TemporaryMark::not_kept;
    // Asking for attributes alone takes no part in the sharing checks: this opens while
    // remove_if_unused holds the file alone.
    const HANDLE stream =
        CreateFileW(temporary_stream(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (stream == INVALID_HANDLE_VALUE)
        return TemporaryMark::missing;
    CloseHandle(stream);
    return TemporaryMark::carried;
#else
    Q_UNUSED(path);
    const auto has = has_attribute(handle, temporary_attribute);
    // Tests the optional itself, not the answer inside it: empty means that no mark could be kept
    // here.
    if (!has)
        return TemporaryMark::not_kept;
    return *has ? TemporaryMark::carried : TemporaryMark::missing;
#endif
}

} // namespace tervalo
