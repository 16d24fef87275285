#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tervalo {

// Follows the top-level boxes of an ISO base media file (MP4, M4A: a file that starts with an
// "ftyp" box) as its bytes arrive, to tell whether the body is the whole file. This catches a
// body cut short where HTTP cannot show it: no Content-Length, HTTP/1.0, or chunked framing
// that ends early. Bytes that do not start with an "ftyp" box are not judged.
class MediaBoxes {
public:
    void feed(QByteArrayView bytes);

    // False for an ISO base media file whose top-level boxes do not exactly cover the bytes
    // fed (one that ends inside a box, or holds a box of impossible size), for one without a
    // "moov" box (which players cannot read: a file cut after its media data loses the "moov"
    // that ends it), and for fewer than 8 bytes that start like an "ftyp" box. When
    // `length_matched` (the body is as long as its Content-Length said), 1 to 7 bytes after
    // the last whole box, too few for a box, are taken for padding.
    bool whole(bool length_matched = false) const;

private:
    enum class State {
        undecided,  // the first box's header has not arrived yet
        not_judged, // the bytes do not start with an "ftyp" box
        inside,     // between or inside the boxes of an ISO base media file
        to_the_end, // inside a box of size 0, which runs to the end of the file
        broken,     // a box whose size cannot be
    };

    State state_ = State::undecided;
    QByteArray header_; // the part of a box header that has arrived
    quint64 left_ = 0;  // bytes of the current box still to come after its header
    bool moov_ = false; // whether a top-level "moov" box has begun
};

} // namespace tervalo
