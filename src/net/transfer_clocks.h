#pragma once

#include "net/failure.h"
#include "net/http_get.h"
#include "net/low_speed_rule.h"

#include <QElapsedTimer>
#include <QUrl>

#include <optional>

namespace tervalo {

// The clocks that a transfer keeps to: the stall limit and the low-speed rule. They run from the
// first connection on, so that a slow handshake, which the connect limit judges, is not told as
// a stall; and they leave out the time the rate budget held the transfer back (left_out), so
// that they judge the server alone. Times are milliseconds on the transfer's clock.
class TransferClocks {
public:
    explicit TransferClocks(const TransferSettings& settings);

    // A connection was made or found open; a later one, for a redirect, is as good as a byte
    // received.
    void connected();
    bool is_connected() const { return connected_; }
    // Something arrived: a header line (0 bytes) or `bytes` of the body.
    void arrived(qint64 bytes = 0);
    // The rate budget held the transfer back for `duration`, which ends now.
    void left_out(qint64 duration);
    qint64 now() const { return clock_.elapsed(); }

    // The limit that the transfer has broken by now, as its Failure for `url`; none while it
    // keeps to them.
    std::optional<Failure> broken(const QUrl& url) const;
    // How long the transfer may wait for the network, at most `longest`, before the clocks need
    // a look again. Only while none is broken.
    qint64 next_look(qint64 longest) const;

private:
    const TransferSettings& settings_;
    QElapsedTimer clock_; // from the first connection on
    bool connected_ = false;
    qint64 last_arrival_ = 0;
    qint64 held_total_ = 0;   // the time the budget held the transfer back, in all
    LowSpeedRule speed_rule_; // on the clock without the budget's holds
};

} // namespace tervalo
