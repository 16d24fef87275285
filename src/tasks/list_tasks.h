#pragma once

#include "net/http_get.h"
#include "pages/share_page.h"
#include "tasks/task_report.h"
#include "tasks/window_services.h"

#include <QString>

#include <functional>
#include <optional>

// Adding rows to the download list from share links and from a singer's home page.
namespace tervalo {

// Called on the UI thread with each recording that a task has read.
using AddRow = std::function<void(const Recording& recording)>;

// Reads the song page at `url` on the calling worker and hands its recording to `add_row` on
// the UI thread; returns it. An empty `url` adds nothing and returns nothing.
std::optional<Recording> add_list(const WindowServices& window, TaskContext& context,
                                  const QString& url, const AddRow& add_row,
                                  const TransferSettings& settings);

// "添加到列表": add_list, told on the activity line.
void add_one(const WindowServices& window, TaskReport& report, TaskContext& context,
             const QString& url, const AddRow& add_row, const TransferSettings& settings);

// "添加到列表" for every share link in `text` (share_links), in order, one song page after
// another. One link is add_one; of several, a link that fails is passed over and the others
// are still added, and the activity line counts them and ends with how many were added and,
// with the first failure's reason, how many failed. A text without a link fails as a bad link
// does; an empty one adds nothing. True when the text held links and every one was added.
bool add_links(const WindowServices& window, TaskReport& report, TaskContext& context,
               const QString& text, const AddRow& add_row, const TransferSettings& settings);

// Adds every recording that the singer's home page at `link` lists, in the page's order, one
// song page after another. A failure at an entry keeps the rows already added.
void find_user_song(const WindowServices& window, TaskReport& report, TaskContext& context,
                    const QString& link, const QString& song_page_base, const AddRow& add_row,
                    const TransferSettings& settings);

} // namespace tervalo
