/*
 * Reserves each chunk's bytes once in a shared budget and tells whether the chunk must wait.
 */
#include "net/budget_hold.h"

namespace tervalo {

bool BudgetHold::holds(qint64 size, qint64 now) {
    if (!budget_)
        return false;
    // After a held chunk of 100, pieces of 60 and 40 use up the grant with nothing reserved again.
    if (granted_ < size) {
        const std::chrono::milliseconds wait = budget_->reserve(size - granted_);
        granted_ = size;
        if (wait.count() > 0) {
            held_ = true;
            held_since_ = now;
            release_at_ = now + wait.count();
            return true;
        }
    }
    granted_ -= size;
    return false;
}

qint64 BudgetHold::release(qint64 now) {
    held_ = false;
    return now - held_since_;
}

} // namespace tervalo
