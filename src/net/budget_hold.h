#pragma once

#include "net/rate_budget.h"

#include <QtGlobal>

namespace tervalo {

// A transfer's place in the rate budget that it keeps to with others: the bytes it reserved and
// has not taken yet, and whether it is held back for them, until when. libcurl hands a chunk
// that was held over again when the transfer goes on, in pieces that may differ; its bytes are
// reserved only the first time. Times are milliseconds on the transfer's clock.
class BudgetHold {
public:
    // None for no limit: nothing is ever held.
    explicit BudgetHold(RateBudget* budget)
        : budget_(budget) {}

    // Whether a chunk of `size` bytes that arrived at `now` must wait for the budget; when it
    // need not, its bytes are taken.
    bool holds(qint64 size, qint64 now);
    bool held() const { return held_; }
    // When the chunk held may be taken.
    qint64 release_at() const { return release_at_; }
    // Ends the hold at `now`; returns how long it lasted.
    qint64 release(qint64 now);

private:
    RateBudget* const budget_;
    qint64 granted_ = 0;
    bool held_ = false;
    qint64 held_since_ = 0;
    qint64 release_at_ = 0;
};

} // namespace tervalo
