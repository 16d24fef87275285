#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <utility>

namespace tervalo {

// Tells from a body's first bytes whether it is a recording: only a body that starts as a known
// audio or video container is one. An ISO base media file (MP4, M4A, 3GP, QuickTime: a first
// box of a known type and a possible size), ADTS AAC, MP3 (an ID3 tag or an MPEG audio frame
// header), FLV, Matroska or WebM, Ogg, RIFF WAVE and AMR are; anything else is not, whatever
// it is: a web page, a JSON, XML or text error that answers 200, or an empty body. The first
// bytes are held back until the check can tell, however the body comes in pieces, so that no
// byte of what is not a recording is written.
class RecordingStartCheck {
public:
    using Write = std::function<void(QByteArrayView bytes)>;

    // `address` is where the body comes from, for the failure's message.
    explicit RecordingStartCheck(QString address)
        : address_(std::move(address)) {}

    // Hands to `write` what may be written of the body so far: nothing while the check cannot
    // tell yet, then what was held back and each chunk as it comes. A Failure (not_recording)
    // once the body's start is no known container.
    void feed(QByteArrayView chunk, const Write& write);

    // At the end of the body: hands on what is still held back, or fails as feed() does, or
    // when the body was empty or ended before it could be told.
    void finish(const Write& write);

private:
    void judge(bool at_end, const Write& write);

    QString address_;
    bool told_ = false;
    QByteArray held_;
};

} // namespace tervalo
