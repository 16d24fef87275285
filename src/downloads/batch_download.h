#pragma once

#include "downloads/window_services.h"
#include "list/download_list.h"

#include <QList>

#include <chrono>

namespace tervalo {

// Saves every row of `rows` (the list as it was when the run began) into one chosen folder,
// top row first, one at a time, counting them in the status line. The first failure ends the
// run at that row; files already written stay.
void download_all(const WindowServices& window, const QList<ListRow>& rows,
                  std::chrono::milliseconds stall_limit = default_stall_limit);

} // namespace tervalo
