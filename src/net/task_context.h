#pragma once

#include "net/stop_token.h"

#include <memory>

namespace tervalo {

class CurlSession;
class SystemProxies;
class Workers;

// What a task hands down to every transfer it makes: the stop that ends them, the libcurl
// session they go through one after another, so that the pages and recordings of one task reuse
// its connections, and the Workers that runs the task, which starts any thread the task needs
// beside it and asks the system for proxies. The session is made by the first transfer that asks
// for it, so that a task that fetches nothing never loads libcurl, and a failure to make it is
// that transfer's. One task, one thread at a time; its Workers outlives it.
class TaskContext {
public:
    explicit TaskContext(Workers& workers, StopToken stop = {});
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;
    ~TaskContext();

    const StopToken& stop() const { return stop_; }
    CurlSession& session();
    Workers& workers() const { return workers_; }

private:
    Workers& workers_;
    StopToken stop_;
    std::unique_ptr<CurlSession> session_;
};

} // namespace tervalo
