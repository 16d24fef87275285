#pragma once

#include "downloads/window_services.h"
#include "list/download_list.h"

#include <QList>

namespace tervalo {

// Saves every row of `rows` (the list as it was when the run began) into one chosen folder,
// top row first, one at a time, counting them in the status line. The first failure ends the
// run at that row; files already written stay. A row whose file name an earlier row of the
// same run wrote, from a different link, is saved as "<name> (2)", "(3)" and so on; the same
// link again replaces its file.
void download_all(const WindowServices& window, const QList<ListRow>& rows,
                  const TransferSettings& settings);

} // namespace tervalo
