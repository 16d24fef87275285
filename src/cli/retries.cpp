/*
 * Decides whether a failed recording is worth another attempt, and how long to wait before it.
 */
#include "cli/retries.h"

namespace tervalo::cli {

bool worth_retrying(const Failure& failure) {
    switch (failure.kind) {
    case FailureKind::unreachable:
    case FailureKind::page_unreadable:
    case FailureKind::stalled:
    case FailureKind::too_slow:
    case FailureKind::cut_off:
        return true;
    // A server error such as 503 may pass, while 404 or another status outside 500 to 599 ends the
    // attempts.
    case FailureKind::media_status:
        return failure.number >= 500 && failure.number <= 599;
    case FailureKind::not_web_address:
    case FailureKind::song_page_link:
    case FailureKind::home_page_link:
    case FailureKind::no_recording_data:
    case FailureKind::insecure_redirect:
    case FailureKind::not_recording:
    case FailureKind::cannot_write:
    case FailureKind::stopped:
    case FailureKind::unexpected:
        return false;
    }
    return false;
}

// `attempt` counts from 1, as the shift needs: attempts 1, 2, 3 and 4 wait 1, 2, 4 and 8 seconds.
int retry_delay_seconds(int attempt) {
    return 1 << (attempt - 1);
}

} // namespace tervalo::cli
