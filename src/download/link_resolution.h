// The download button of the main window: works out the download address of
// the selected book for the selected source and opens the download window
// with that address and the book's title.
#pragma once

#include <optional>
#include <string>

#include "sources/site_descriptor.h"
#include "ui/app_context.h"
#include "ui/download_controls.h"

namespace kestrune::download {

// The address of one book's file and the title that names it (GBK).
struct DownloadTarget {
    std::string address;
    std::string title;
};

// The file of a book by its source's file flow (the row's title and last
// cell, `path`): a link on a download page, an address made from the title,
// or the book page, its download page and a link that redirects to the file.
// nullopt when the first page cannot be fetched (a flow that fetches none
// gives one, unless its address leaves the site). Every address made from
// the files' root and a path must stay on its site (http_request.h
// staysOnSite): one that does not is not requested, and fails as a request
// does.
std::optional<DownloadTarget> resolveFile(const sources::SiteDescriptor& site, const std::string& title,
                                          const std::string& path);
// The flows' addresses: the download page (download-page-link), the file
// (address-from-title) and the book page (two-pages-and-redirect).
std::string downloadPageAddress(const sources::SiteDescriptor& site, const std::string& title, const std::string& path);
// In the address made from the title, the title's "%", "?" and "#" are
// percent-encoded: they are the title's own characters, not a query or a
// fragment of the address.
std::string titleFileAddress(const sources::SiteDescriptor& site, const std::string& title, const std::string& path);
std::string bookPageAddress(const sources::SiteDescriptor& site, const std::string& path);
// Whether the window keeps the address it opened with (for the close
// question): the flows that make it from one page or none.
bool keepsDownloadAddress(const sources::SiteDescriptor& site);

// A reference (a Location's value, GBK) made absolute against the address
// it came from, as a browser does: "/f/a.zip", "a.zip", "../a.zip",
// "//host/a.zip", "?q" and full addresses alike.
std::string resolveReference(const std::string& reference, const std::string& base);

// The address of the file behind a redirect target read from the answer to
// link: the target without the CR its Location line ended with, resolved
// against link, its extension — the last segment of its path from its last
// "." on — replaced by extension (appended where that segment has no dot;
// a query stays after it). No target (no Location): extension alone.
std::string fileAddressOf(const std::string& target, const std::string& link, const std::string& extension);

// fileAddressOf with ".rar".
std::string rarAddressOf(const std::string& target, const std::string& link);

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
