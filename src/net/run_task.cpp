/*
 * Runs a callable and turns a caught exception into one call of `failed`.
 */
#include "net/run_task.h"

namespace tervalo {

bool run_task(const std::function<void()>& task,
              const std::function<void(const Failure& failure)>& failed) {
    try {
        task();
        return true;
    } catch (const Failure& failure) {
        failed(failure);
    } catch (const std::exception& error) {
        failed(Failure(FailureKind::unexpected, QString::fromLocal8Bit(error.what())));
    }
    // Reached only once `failed` has returned; what it throws itself goes on to the caller.
    return false;
}

} // namespace tervalo
