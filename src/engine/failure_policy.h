#pragma once

#include "net/failure.h"

#include <map>

// What a failed recording means for the rest of its run.
namespace tervalo {

enum class FailureOutcome {
    recording_fails, // this recording fails and the run goes on with the next
    run_ends,        // the run ends here: no recording after this one is saved
};

// For each kind of failure, its outcome. A stop is no failure of a recording: it ends the run
// whatever this says.
class FailurePolicy {
public:
    // Every kind has `outcome` until set otherwise.
    explicit FailurePolicy(FailureOutcome outcome = FailureOutcome::recording_fails);

    // Each recording on its own: every failure is the recording's alone (tervalo-cli).
    static FailurePolicy each_on_its_own();
    // The window's list: an expired link (an error status or a body that is no recording)
    // skips its row; the network or the disk failing would fail every row after it too, so it
    // ends the run.
    static FailurePolicy window_list();

    FailurePolicy& set(FailureKind kind, FailureOutcome outcome);
    FailureOutcome outcome(FailureKind kind) const;

private:
    FailureOutcome otherwise_;
    std::map<FailureKind, FailureOutcome> set_;
};

} // namespace tervalo
