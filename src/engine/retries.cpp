/*
 * Sorts failures into those tried again and those final, and works out the wait before a retry,
 * which doubles with each attempt unless the server named its own.
 */
#include "engine/retries.h"

#include <algorithm>

namespace tervalo {

bool worth_retrying(const Failure& failure) {
    switch (failure.kind) {
    case FailureKind::unreachable:
    case FailureKind::page_unreadable:
    case FailureKind::stalled:
    case FailureKind::too_slow:
    case FailureKind::cut_off:
        return true;
    case FailureKind::media_status:
        // A media 503 is tried again; a 404 or 429 here is not.
        return failure.number >= 500 && failure.number <= 599;
    case FailureKind::page_status:
        return (failure.number >= 500 && failure.number <= 599) || failure.number == 408 ||
               failure.number == 429;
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

int retry_delay_seconds(int attempt) {
    // `attempt` must be at least 1, as a negative shift is undefined; attempt 4 gives 1 << 3 = 8.
    return 1 << (attempt - 1);
}

int retry_delay_seconds(int attempt, const Failure& failure) {
    // Negative means no wait to follow; 0 is followed, and 3600 is cut to 512.
    if (failure.retry_after < 0)
        return retry_delay_seconds(attempt);
    // A server may ask for hours; no retry waits longer than the last that --retries allows.
    return std::min(failure.retry_after, retry_delay_seconds(most_retries));
}

} // namespace tervalo
