// Browsing a book source by category, one listing page at a time: the
// category box, the page box and the two page buttons.
//
// A category choice fetches the category's first page, fills the page box
// with the numbers 1 to N (N read from the page), sets its text to "1" and
// lists that page as a background task; with N = 0 it empties the list and
// asks the site for nothing more. Choosing a page, or stepping with
// "<<" and ">>", lists the page the page box's text names. A listing clears
// the list, fills it through the shared listing loop and selects row 0, so
// the first book's details show.
//
// Every listing takes the listing lane: a newer listing (or search)
// supersedes an older one still running, so the list never holds two
// listings interleaved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sources/listing_loop.h"
#include "sources/site_flows.h"
#include "ui/app_context.h"

namespace kestrune::sources {

// ---- window events ---------------------------------------------------------------

// 组合框_小说类别: an item was picked.
void browseCategory(ui::AppContext& context);
// 组合框_获取页码: an item was picked. Lists in place (on the window thread,
// handling pending messages after every row).
void loadListingPage(ui::AppContext& context);
// 后一页 / 前一页 clicked.
void nextListingPage(ui::AppContext& context);
void previousListingPage(ui::AppContext& context);

// ---- the work ----------------------------------------------------------------------

// loadListingPage as a background task of the listing lane.
void startListingTask(ui::AppContext& context);
// Clears the list and lists the page the controls name (source, category,
// page text, each read now), then selects row 0 unless a row is selected.
// A page cut at kMaxRowsPerPage rows says so in 编辑框_搜索显示框.
void listChosenPage(const ListingRun& run);
// Fetches a listing page (an address made from the site's root, which it
// must not leave) and, when it was fetched, replaces the rows of the list
// with its entries. A page that could not be fetched leaves the list.
void listCategoryPage(const ListingRun& run, const std::string& address, const std::string& root);

// ---- addresses (pure) -----------------------------------------------------------

// The first page of category `category` of `source`: site root + path;
// nullopt when the source has no such category.
std::optional<std::string> categoryAddress(int source, int category);
// The address of listing page pageText (taken as text, not as a number).
std::string listingPageAddress(int source, const std::string& categoryAddress, const std::string& pageText);

}  // namespace kestrune::sources
