#include "downloads/recording_start_check.h"

#include "net/failure.h"

#include <QtEndian>

#include <algorithm>
#include <cstddef>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

enum class Match { no, maybe, yes };

// How a known container starts: `value` where `mask` has bits (every bit when `mask` is empty),
// then what `rest` says of the whole start, which may need more bytes than `value` holds.
struct Signature {
    QByteArrayView value;
    QByteArrayView mask = {};
    Match (*rest)(QByteArrayView start) = nullptr;
};

// All of a literal's bytes, NULs included, which QByteArrayView would stop at.
template <std::size_t size> constexpr QByteArrayView bytes(const char (&literal)[size]) {
    return QByteArrayView(literal, size - 1);
}

quint8 byte_at(QByteArrayView view, qsizetype i) {
    return static_cast<quint8>(view[i]);
}

// A first box's size: 8 bytes of header at least, 0 for a box that runs to the end of the file,
// or 1 for a 64-bit size after the type, which is 16 bytes of header at least.
Match plausible_box_size(QByteArrayView start) {
    const quint32 size = qFromBigEndian<quint32>(start.data());
    if (size == 0 || size >= 8)
        return Match::yes;
    if (size != 1)
        return Match::no;
    if (start.size() < 16)
        return Match::maybe;
    return qFromBigEndian<quint64>(start.data() + 8) >= 16 ? Match::yes : Match::no;
}

// The sampling frequency index of an ADTS header: 13 and up stand for none.
Match adts_rate(QByteArrayView start) {
    return ((byte_at(start, 2) >> 2) & 0xf) < 13 ? Match::yes : Match::no;
}

// An ID3v2 tag: version 2 to 4, and a size of four 7-bit bytes.
Match id3_header(QByteArrayView start) {
    if (start.size() < 10)
        return Match::maybe;
    const quint8 version = byte_at(start, 3);
    if (version < 2 || version > 4 || byte_at(start, 4) == 0xff)
        return Match::no;
    for (qsizetype i = 6; i < 10; ++i) {
        if (byte_at(start, i) & 0x80)
            return Match::no;
    }
    return Match::yes;
}

// An MPEG audio frame header after its 11-bit sync: a version, a layer, a bitrate from the
// table (not "free", not the forbidden one) and a sample rate that exist.
Match mpeg_audio_frame(QByteArrayView start) {
    const quint8 flags = byte_at(start, 1);
    const quint8 rates = byte_at(start, 2);
    const bool valid = ((flags >> 3) & 0x3) != 0x1 && ((flags >> 1) & 0x3) != 0x0 &&
                       (rates >> 4) != 0x0 && (rates >> 4) != 0xf && ((rates >> 2) & 0x3) != 0x3;
    return valid ? Match::yes : Match::no;
}

const Signature signatures[] = {
    // ISO base media: the first box's size, then its type.
    {bytes("\0\0\0\0ftyp"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0moov"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0mdat"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0free"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0skip"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0wide"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0uuid"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0pdin"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0styp"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0sidx"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    {bytes("\0\0\0\0moof"), bytes("\0\0\0\0\xff\xff\xff\xff"), plausible_box_size},
    // ADTS AAC: the 12-bit sync 0xFFF, any MPEG version, layer 00, either protection.
    {bytes("\xff\xf0\0"), bytes("\xff\xf6\0"), adts_rate},
    // MP3: an ID3v2 tag, or a frame's 11-bit sync.
    {bytes("ID3"), {}, id3_header},
    {bytes("\xff\xe0\0"), bytes("\xff\xe0\0"), mpeg_audio_frame},
    {bytes("FLV\x01")},
    {bytes("\x1a\x45\xdf\xa3")}, // EBML: Matroska and WebM
    {bytes("OggS\0")},
    {bytes("RIFF\0\0\0\0WAVE"), bytes("\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff")},
    {bytes("#!AMR\n")},
    {bytes("#!AMR-WB\n")},
};

Match match(const Signature& signature, QByteArrayView start) {
    const qsizetype compared = std::min(start.size(), signature.value.size());
    for (qsizetype i = 0; i < compared; ++i) {
        const quint8 mask = signature.mask.isEmpty() ? 0xff : byte_at(signature.mask, i);
        if ((byte_at(start, i) ^ byte_at(signature.value, i)) & mask)
            return Match::no;
    }
    if (compared < signature.value.size())
        return Match::maybe;
    return signature.rest ? signature.rest(start) : Match::yes;
}

} // namespace

void RecordingStartCheck::judge(bool at_end, const Write& write) {
    bool may_be = false;
    for (const Signature& signature : signatures) {
        const Match verdict = match(signature, held_);
        if (verdict == Match::yes) {
            told_ = true;
            write(held_);
            held_ = QByteArray();
            return;
        }
        may_be = may_be || verdict == Match::maybe;
    }
    if (may_be && !at_end)
        return;
    throw Failure(FailureKind::not_recording,
                  FailureDetail::tr("the body does not start as a known audio or video file: %1")
                      .arg(address_));
}

void RecordingStartCheck::feed(QByteArrayView chunk, const Write& write) {
    if (chunk.isEmpty())
        return;
    if (told_) {
        write(chunk);
        return;
    }
    held_.append(chunk);
    judge(false, write);
}

void RecordingStartCheck::finish(const Write& write) {
    if (told_)
        return;
    if (held_.isEmpty())
        throw Failure(FailureKind::not_recording,
                      FailureDetail::tr("the body is empty: %1").arg(address_));
    judge(true, write);
}

} // namespace tervalo
