// The headless `resolve` and `download` commands: the main window's download
// button (the engine's file flows) and the download window's.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/convert_command.h"
#include "cli/row_command.h"
#include "sources/session.h"

namespace kestrune::cli {

// `kestrune resolve --source N ROW_JSON`
struct ResolveCommand : RowCommand {};

void addResolveCommand(CLI::App& app, ResolveCommand& into);
// The file of the row's book, as 按钮_下载 works it out for the source. Prints {"address": A, "title": T} as the
// download window gets them; 1 (nothing printed) when no window opens, 2 for a ROW_JSON that is not a row, else 0.
int runResolveCommand(sources::Session& session, const ResolveCommand& resolve);

// `kestrune download [--dir DIR] --title TITLE URL`
struct DownloadCommand {
    CLI::App* command = nullptr;
    std::string directory;  // used when --dir was given
    std::string title;
    std::string url;
    BookOptions book;  // --utf8, --epub, --author, --intro, --cover
};

void addDownloadCommand(CLI::App& app, DownloadCommand& into);

// Opens the download window with the address and title (UTF-8) and presses
// its download button; --dir (UTF-8) replaces the default directory, and is
// never created (a folder the window remembers is not used). The two label
// texts go to stderr once a second, the button's final caption is the last
// line of stdout. 0 only on "完成". A download that fails says why on stderr:
// its failed request as "failed: ADDRESS: REASON", anything else as
// "kestrune: REASON" (a title that is no file name, a missing folder, a full
// disk, a file another download is writing, an archive that did not unpack,
// …); so does a partial file thrown away and fetched again
// ("kestrune: 服务器上的文件已更改，重新下载", or why its record could not
// be read).
//
// With book.utf8 / book.epub the window's two check boxes are ticked (the
// choice remembered for the window is not used), and the detail view shows
// the title, book.author, book.introduction and the cover: what was unpacked
// is made into UTF-8 text and/or an EPUB before "完成", each file written a
// JSON line on stdout as `convert` prints it.
int runDownloadCommand(sources::Session& session, const DownloadCommand& download);

}  // namespace kestrune::cli
