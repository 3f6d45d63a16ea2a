// The headless `resolve` and `download` commands: the main window's download
// button and the download window's, on the one headless session.
#pragma once

#include <optional>
#include <string>

#include "cli/convert_command.h"
#include "sources/result_rows.h"

namespace kestrune::cli {

// Puts row into the list of source, selects it and presses 按钮_下载. Prints
// {"address": A, "title": T} as the download window gets them; 1 (nothing
// printed) when no window opens, else 0.
int runResolveCommand(int source, const sources::ResultRow& row);

// Opens the download window with url and title (UTF-8) and presses its
// download button; directory (UTF-8) replaces the default one, and is never
// created. The two label texts go to stderr once a second, the button's
// final caption is the last line of stdout. 0 only on "完成". A download
// that fails says why on stderr: its failed request as "failed: ADDRESS:
// REASON", anything else as "kestrune: REASON" (a title that is no file
// name, a missing folder, a full disk, …); so does a partial file the server
// no longer holds, fetched again ("kestrune: 服务器上的文件已更改，重新下载").
//
// With book.utf8 / book.epub the window's two check boxes are ticked (the
// choice remembered for the window is not used), and the detail view shows
// the title, book.author, book.introduction and the cover: what was unpacked
// is made into UTF-8 text and/or an EPUB before "完成", each file written a
// JSON line on stdout as `convert` prints it.
int runDownloadCommand(const std::optional<std::string>& directory, const std::string& title,
                       const std::string& url, const BookOptions& book = {});

}  // namespace kestrune::cli
