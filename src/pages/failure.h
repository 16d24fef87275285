#pragma once

#include <stdexcept>

namespace tervalo {

// The one kind of failure that ends a command or a worker's task. It travels to the top of
// the task, where it is caught and dropped: the task ends silently, as users of the tool expect.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace tervalo
