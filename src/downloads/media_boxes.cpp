/*
 * Follows the box structure of a media body while it arrives, without keeping the media bytes.
 * feed gathers each box header in header_, then counts the rest of that box down in left_. Both
 * carry over between calls, so a header or a box may be split at any byte. whole judges the state
 * that feed has left behind.
 */
#include "downloads/media_boxes.h"

#include <QtEndian>

#include <algorithm>

namespace tervalo {
namespace {

constexpr qsizetype header_size = 8;        // 32-bit size and four-character type
constexpr qsizetype large_header_size = 16; // size 1: a 64-bit size follows the type

} // namespace

void MediaBoxes::feed(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        if (state_ == State::not_judged || state_ == State::to_the_end || state_ == State::broken)
            return;
        if (left_ > 0) {
            const auto skipped = static_cast<qsizetype>(
                std::min<quint64>(left_, static_cast<quint64>(bytes.size())));
            left_ -= static_cast<quint64>(skipped);
            bytes = bytes.sliced(skipped);
            continue;
        }
        // A size field of 1 raises the goal from 8 to 16 bytes, but it can be read only once the
        // first 8 are there, so such a header takes a second turn of the loop.
        const qsizetype wanted = header_.size() < header_size ? header_size
                                 : qFromBigEndian<quint32>(header_.constData()) == 1
                                     ? large_header_size
                                     : header_size;
        const qsizetype taken = std::min(wanted - header_.size(), bytes.size());
        header_.append(bytes.first(taken));
        bytes = bytes.sliced(taken);
        if (header_.size() < wanted)
            continue;
        if (state_ == State::undecided) {
            if (QByteArrayView(header_).sliced(4, 4) != "ftyp") {
                state_ = State::not_judged;
                return;
            }
            state_ = State::inside;
        }
        const quint32 size = qFromBigEndian<quint32>(header_.constData());
        if (size == 1 && header_.size() < large_header_size)
            continue;
        if (QByteArrayView(header_).sliced(4, 4) == "moov")
            moov_ = true;
        const quint64 box_size =
            size == 1 ? qFromBigEndian<quint64>(header_.constData() + header_size) : size;
        if (size == 0) {
            state_ = State::to_the_end;
        } else if (box_size < static_cast<quint64>(header_.size())) {
            // A size counts its own header, so 5 in a short header or 12 in a large one is
            // impossible, and the subtraction below would wrap round. A size of 24 after 8 header
            // bytes leaves 16 to skip.
            state_ = State::broken;
        } else {
            left_ = box_size - static_cast<quint64>(header_.size());
        }
        header_.clear();
    }
}

bool MediaBoxes::whole(bool length_matched) const {
    switch (state_) {
    case State::undecided:
        // Too short to tell, unless what there is can only be the start of an "ftyp" box.
        return header_.size() <= 4 || !QByteArrayView("ftyp").startsWith(header_.sliced(4));
    case State::not_judged:
        return true;
    case State::to_the_end:
        return moov_;
    case State::inside:
        // With 8 to 15 bytes gathered, a large header was cut off, which is no padding.
        return moov_ && left_ == 0 &&
               (header_.isEmpty() || (length_matched && header_.size() < header_size));
    case State::broken:
        return false;
    }
    return false;
}

} // namespace tervalo
