// Where a book's file is: the addresses the file flows make (engine.h
// resolveFile runs them), and how the address of a file behind a redirect
// is worked out.
#pragma once

#include <functional>
#include <string>

#include "sources/site_descriptor.h"

namespace kestrune::sources {

// The flows' addresses, after the files' root: the download page
// (download-page-link), the file (address-from-title) and the book page
// (two-pages-and-redirect).
std::string downloadPageAddress(const SiteDescriptor& site, const std::string& fileRoot, const std::string& title,
                                const std::string& path);
// In the address made from the title, the title's "%", "?" and "#" are
// percent-encoded: they are the title's own characters, not a query or a
// fragment of the address.
std::string titleFileAddress(const SiteDescriptor& site, const std::string& fileRoot, const std::string& title,
                             const std::string& path);
std::string bookPageAddress(const SiteDescriptor& site, const std::string& fileRoot, const std::string& path);
// Whether the window keeps the address it opened with (for the close
// question): the flows that make it from one page or none.
bool keepsDownloadAddress(const SiteDescriptor& site);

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
// following it (its line's CR kept); empty when there is none. cancelled
// (optional) abandons the request.
std::string redirectTarget(const std::string& link, std::function<bool()> cancelled = {});

}  // namespace kestrune::sources
