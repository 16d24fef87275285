#pragma once

#include "net/stop_token.h"

#include <memory>

namespace tervalo {

class CurlSession;

// What a task hands down to every transfer it makes: the stop that ends them, and the libcurl
// session they go through one after another, so that the pages and recordings of one task reuse
// its connections. The session is made by the first transfer that asks for it, so that a task
// that fetches nothing never loads libcurl, and a failure to make it is that transfer's. One
// task, one thread at a time.
class TaskContext {
public:
    explicit TaskContext(StopToken stop = {});
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;
    ~TaskContext();

    const StopToken& stop() const { return stop_; }
    CurlSession& session();

private:
    StopToken stop_;
    std::unique_ptr<CurlSession> session_;
};

} // namespace tervalo
