/*
 * Keeps one default outcome and a map of the kinds that differ from it.
 */
#include "engine/failure_policy.h"

namespace tervalo {

FailurePolicy::FailurePolicy(FailureOutcome outcome)
    : otherwise_(outcome) {}

FailurePolicy FailurePolicy::each_on_its_own() {
    return FailurePolicy(FailureOutcome::recording_fails);
}

FailurePolicy FailurePolicy::window_list() {
    // Kinds not set below, such as cannot_write, end the run.
    FailurePolicy policy(FailureOutcome::run_ends);
    policy.set(FailureKind::media_status, FailureOutcome::recording_fails)
        .set(FailureKind::not_recording, FailureOutcome::recording_fails);
    return policy;
}

FailurePolicy& FailurePolicy::set(FailureKind kind, FailureOutcome outcome) {
    // A second call for the same kind replaces the first outcome.
    set_[kind] = outcome;
    return *this;
}

FailureOutcome FailurePolicy::outcome(FailureKind kind) const {
    // Looked up with find, which adds no entry for a missing kind.
    const auto found = set_.find(kind);
    return found == set_.end() ? otherwise_ : found->second;
}

} // namespace tervalo
