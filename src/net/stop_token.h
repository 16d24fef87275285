#pragma once

#include <chrono>
#include <memory>

namespace tervalo {

// A request to stop, shared by the one who asks and the work that watches for it: once made it
// holds for good. Work that waits for it wakes at once: a pause (wait_for), and the transfer of
// the libcurl session that watches it (CurlSession).
class StopToken {
public:
    StopToken();

    bool requested() const noexcept;
    // A stop of its own that this one's request requests too, at once when it has been made:
    // for work started on behalf of this one, which stopping alone must not stop this one.
    StopToken follower() const;
    // Any thread; the first request wakes what waits.
    void request() const;
    // Waits `duration`, or less when a stop is requested meanwhile; true when it was.
    bool wait_for(std::chrono::milliseconds duration) const;

    // From now on request() wakes a curl_multi_poll on `multi`, a libcurl multi handle (a CURLM*,
    // which libcurl declares as void, so that this header does not need libcurl's), until
    // stop_waking(multi), which returns only once no request is using the handle.
    void wake(void* multi) const;
    void stop_waking(void* multi) const;

private:
    struct State;
    explicit StopToken(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace tervalo
