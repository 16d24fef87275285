/*
 * Judges a transfer by the time since its last arrival and by its speed, both read from one clock.
 * The speed rule gets that clock's time less all holds.
 */
#include "net/transfer_clocks.h"

#include "net/answer_checks.h"

#include <algorithm>

namespace tervalo {

// Keeps a reference to `settings`, which must outlive this object.
TransferClocks::TransferClocks(const TransferSettings& settings)
    : settings_(settings)
    , speed_rule_(settings.low_speed_bytes, settings.low_speed_window) {
    clock_.start();
}

void TransferClocks::connected() {
    if (!connected_) {
        connected_ = true;
        clock_.restart();
    }
    last_arrival_ = clock_.elapsed();
}

void TransferClocks::arrived(qint64 bytes) {
    const qint64 at = clock_.elapsed();
    last_arrival_ = at;
    if (bytes > 0)
        speed_rule_.arrived(bytes, at - held_total_);
}

// After a first hold of 300 ms, 1000 on the clock is 700 for the speed rule, while the stall limit
// counts afresh from now.
void TransferClocks::left_out(qint64 duration) {
    held_total_ += duration;
    last_arrival_ = clock_.elapsed();
}

std::optional<Failure> TransferClocks::broken(const QUrl& url) const {
    const qint64 at = clock_.elapsed();
    if (at - last_arrival_ >= settings_.stall_limit.count())
        return stalled(settings_, url);
    if (speed_rule_.on() && speed_rule_.broken(at - held_total_))
        return too_slow(settings_, url);
    return std::nullopt;
}

qint64 TransferClocks::next_look(qint64 longest) const {
    const qint64 at = clock_.elapsed();
    // With the last arrival at 2000, a stall limit of 5000 and the clock at 6500, 500 ms are left.
    qint64 wait = std::min(longest, last_arrival_ + settings_.stall_limit.count() - at);
    if (speed_rule_.on())
        wait = std::min(wait, speed_rule_.next_check() - (at - held_total_));
    // A check that is due now still gives 1 ms, not zero or a negative wait.
    return std::max<qint64>(wait, 1);
}

} // namespace tervalo
