#pragma once

#include "net/failure.h"

// Which failures may pass when a recording is tried again.
namespace tervalo {

// How many times a recording may be tried again, at most: the tenth retry waits 512 s.
inline constexpr int most_retries = 10;

// True for failures of the way there, which a later try may not meet: an address that cannot
// be reached, a share page that cannot be fetched, a stall, a transfer under the low-speed rule,
// a body cut short, a 5xx answer, and a share page's 408 or 429. Never for a 4xx answer or a body
// that is not a recording, which come back the same every time, nor for a file that cannot be
// written or a stop.
bool worth_retrying(const Failure& failure);

// The seconds to wait before the `attempt`-th retry (from 1): 1, 2, 4 and so on.
int retry_delay_seconds(int attempt);

// The seconds to wait before the `attempt`-th retry after `failure`: what its server asked for
// with Retry-After, up to the longest delay of retry_delay_seconds, else the delay of the attempt.
int retry_delay_seconds(int attempt, const Failure& failure);

} // namespace tervalo
