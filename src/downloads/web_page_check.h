#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <utility>

namespace tervalo {

// Tells from a body's first bytes whether it is a web page rather than a recording: a captive
// portal, a login wall or a CDN's error page that answers 200. A body that starts with
// "<!DOCTYPE html" or "<html", in any case, after a byte-order mark and white space, is one; so
// is an empty body, which is no recording either. The first bytes are held back until the
// check can tell, however the body comes in pieces, so that no byte of a page is written.
class WebPageCheck {
public:
    using Write = std::function<void(QByteArrayView bytes)>;

    // `address` is where the body comes from, for the failure's message.
    explicit WebPageCheck(QString address)
        : address_(std::move(address)) {}

    // Hands to `write` what may be written of the body so far: nothing while the check cannot
    // tell yet, then what was held back and each chunk as it comes. A Failure (not_recording)
    // when the body starts as a web page.
    void feed(QByteArrayView chunk, const Write& write);

    // At the end of the body: hands on what is still held back, or fails as feed() does, or
    // when the body was empty.
    void finish(const Write& write);

private:
    enum class Verdict { undecided, page, recording };
    Verdict judge(bool at_end) const;
    void act_on(Verdict verdict, const Write& write);

    QString address_;
    bool told_ = false;
    bool empty_ = true;
    QByteArray held_;
};

} // namespace tervalo
