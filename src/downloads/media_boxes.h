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

    // False only for an ISO base media file whose top-level boxes do not exactly cover the
    // bytes fed: one that ends inside a box, or holds a box of impossible size.
    bool whole() const;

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
};

} // namespace tervalo
