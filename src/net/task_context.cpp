/*
 * Holds a task's stop and makes its libcurl session on first use, watching that same stop.
 */
#include "net/task_context.h"

#include "net/curl_session.h"

namespace tervalo {

TaskContext::TaskContext(Workers& workers, StopToken stop)
    : workers_(workers)
    , stop_(std::move(stop)) {}

// Defined here because unique_ptr needs the complete CurlSession to delete it.
TaskContext::~TaskContext() = default;

CurlSession& TaskContext::session() {
    if (!session_)
        session_ = std::make_unique<CurlSession>(stop_);
    return *session_;
}

} // namespace tervalo
