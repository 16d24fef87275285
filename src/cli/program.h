#pragma once

#include <QStringList>

namespace tervalo::cli {

// The whole console program, from its arguments (its name first) to its exit code. Needs a
// QCoreApplication on the calling thread.
int run_program(const QStringList& arguments);

} // namespace tervalo::cli
