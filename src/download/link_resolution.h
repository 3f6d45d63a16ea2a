// The download button of the main window: works out the download address of
// the selected book for the selected source and opens the download window
// with that address and the book's title.
#pragma once

#include <optional>
#include <string>

#include "ui/app_context.h"
#include "ui/download_controls.h"

namespace kestrune::download {

// The address of one book's file and the title that names it (GBK).
struct DownloadTarget {
    std::string address;
    std::string title;
};

// 知轩藏书: the download page of the book number, its 线路一 link. nullopt when
// the page cannot be fetched.
std::optional<DownloadTarget> resolveSource0(const std::string& title, const std::string& bookNumber);
// 奇书网: the fixed address on the download root; the title goes in as shown.
DownloadTarget resolveSource1(const std::string& title);
// 久久小说: the book page, its download page, the RAR link and that link's
// redirect target cut at its last "." with ".rar" appended. nullopt when the
// book page cannot be fetched.
std::optional<DownloadTarget> resolveSource2(const std::string& title, const std::string& bookPath);

// The address of the archive behind a redirect target: up to, not including,
// its last "." (nothing when it has none), then ".rar". So the extension and
// the CR the Location line ended with are gone.
std::string rarAddressOf(const std::string& target);

// The target of a redirecting link: the Location of its answer, read without
// following it (its line's CR kept); empty when there is none.
std::string redirectTarget(const std::string& link);

// The handler of 按钮_下载: marks that a download was asked for, resolves the
// selected row for the selected source and, unless the first page could not
// be fetched, opens the download window (its events going to windowEvents)
// with the address and the title. With no row selected, or a row without a
// title, nothing opens and nothing is fetched. While the download window's
// own 下载 is at work, the press brings that window to the front and does
// nothing else.
void onDownloadButton(ui::AppContext& context, const ui::DownloadEventHandler& windowEvents);

}  // namespace kestrune::download
