#include "sources/category_browse.h"

#include <algorithm>

#include "http/http_request.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/site_roots.h"
#include "sources/source0_site.h"
#include "sources/source1_site.h"
#include "sources/source2_site.h"
#include "text/gbk.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

const std::string& lastPageMessage() { return u8"已经是最后一页了"_gbk; }
const std::string& firstPageMessage() { return u8"已经是最前面一页了"_gbk; }
const std::string& messageTitle() { return u8"信息："_gbk; }
const std::string& unknownPublisher() { return u8"未知"_gbk; }

// A listing: every entry becomes a row, pending messages handled after each.
constexpr PageListing kListings[3] = {
    {source0ListingEntries, EntryFilter::none, MessagesAfterEntry::yes},
    {source1ListingEntries, EntryFilter::none, MessagesAfterEntry::yes},
    {source2ListingEntries, EntryFilter::none, MessagesAfterEntry::yes},
};

constexpr SiteRoot kSourceRoots[3] = {SiteRoot::source0, SiteRoot::source1, SiteRoot::source2};

bool knownSource(int source) { return source >= 0 && source <= 2; }

int selectedSource(ui::MainControls& controls) { return controls.组合框_小说书源().selectedIndex(); }

// 久久小说's release date, written "[发布于" date "]".
std::string bareDate(const std::string& date) {
    return text::replaceAll(text::replaceAll(date, u8"[发布于"_gbk, ""), "]", "");
}

void stepListingPage(ui::AppContext& context, int step, const std::string& message) {
    ui::MainControls& controls = context.controls;
    controls.超级列表框1().deleteAllRows();
    ui::ComboBox& pages = controls.组合框_获取页码();
    const std::string pageText = pages.text();
    // The listing starts once the handler has made its change (or decided to
    // make none): it lists the page the page box then names.
    if (pageText.empty()) {
        startListingTask(context);
        return;
    }
    // atoiText stays within int's range, so the step cannot overflow.
    const long long page = text::atoiText(pageText) + step;
    const bool beyond = page > pages.itemCount() || (step < 0 && page <= 0);
    if (beyond) {
        // The page text stays: the same page is listed again.
        startListingTask(context);
        ui::showMessage(context.desktop, message, messageTitle(), ui::MessageButtons::ok,
                        ui::MessageIcon::information);
        return;
    }
    pages.setText(std::to_string(page));
    startListingTask(context);
}

}  // namespace

// ---- addresses and page counts ----------------------------------------------------------

std::optional<std::string> categoryAddress(int source, int category) {
    const auto pick = [category](const auto& paths) -> std::optional<std::string_view> {
        if (category < 0 || category >= static_cast<int>(paths.size())) return std::nullopt;
        return paths[static_cast<std::size_t>(category)];
    };
    std::optional<std::string_view> path;
    if (source == 0) path = pick(source0::kCategoryPaths);
    if (source == 1) path = pick(source1::kCategoryPaths);
    if (source == 2) path = pick(source2::kCategoryPaths);
    if (!path) return std::nullopt;
    return siteRoot(kSourceRoots[source]) + std::string(*path);
}

std::string listingPageAddress(int source, const std::string& categoryAddress, const std::string& pageText) {
    if (source == 0) return categoryAddress + std::string(source0::kCategoryPageInfix) + pageText;
    // "1" is the category's own address; any other text goes into the page
    // name as it stands (also an empty one).
    if (pageText == "1") return categoryAddress;
    return categoryAddress + "index_" + pageText + ".html";
}

std::string countSource2Pages(const std::string& page) {
    match::RegexMatcher total;
    total.create(source2::categoryTotalPattern(), page);
    if (total.matchCount() < 1) return {};
    const long long books = text::atoiText(total.subMatchText(1, 1));
    if (books < 10) return "1";
    return std::to_string(books / 10 + (books % 10 == 0 ? 0 : 1));
}

long long categoryPageCount(int source, const std::string& page) {
    if (source == 0) {
        const std::string root = siteRoot(SiteRoot::source0);
        match::RegexMatcher count;
        count.create(source0::categoryLastPagePattern(root), page);
        // Without a last-page link the first of the page links is read.
        if (count.matchCount() < 1) count.create(source0::categoryPageLinksPattern(root), page);
        return text::atoiText(count.subMatchText(1, 2));
    }
    if (source == 1) {
        match::RegexMatcher count;
        count.create(source1::categoryPagesPattern(), page);
        return count.matchCount() >= 1 ? text::atoiText(count.subMatchText(1, 1)) : 0;
    }
    if (source == 2) return text::atoiText(countSource2Pages(page));
    return 0;
}

// ---- listing entries -----------------------------------------------------------------------

std::vector<ListingEntry> source0ListingEntries(const std::string& page, const std::string& root) {
    return entriesOfMatches(source0::listingPattern(root), page, [&](const match::RegexMatcher& m, int i) {
        ListingEntry entry;
        entry.title = m.subMatchText(i, 3);
        entry.author = m.subMatchText(i, 5);
        entry.row = {cleanListingText(m.subMatchText(i, 7)),
                     entry.title,
                     entry.author,
                     m.subMatchText(i, 6),
                     m.subMatchText(i, 8),
                     m.subMatchText(i, 9),
                     m.subMatchText(i, 1),
                     m.subMatchText(i, 2)};
        return entry;
    });
}

std::vector<ListingEntry> source1ListingEntries(const std::string& page, const std::string& root) {
    return entriesOfMatches(source1::listingPattern(), page, [&](const match::RegexMatcher& m, int i) {
        ListingEntry entry;
        entry.title = m.subMatchText(i, 7);
        entry.author = m.subMatchText(i, 1);
        entry.row = {cleanListingText(m.subMatchText(i, 8)),
                     entry.title,
                     entry.author,
                     m.subMatchText(i, 2),
                     unknownPublisher(),
                     m.subMatchText(i, 4),
                     root,
                     m.subMatchText(i, 5)};
        return entry;
    });
}

std::vector<ListingEntry> source2ListingEntries(const std::string& page, const std::string& root) {
    return entriesOfMatches(source2::listingPattern(), page, [&](const match::RegexMatcher& m, int i) {
        ListingEntry entry;
        entry.title = text::removeSpaces(m.subMatchText(i, 4));
        entry.author = text::removeSpaces(m.subMatchText(i, 10));
        entry.row = {cleanListingText(m.subMatchText(i, 9)),
                     entry.title,
                     entry.author,
                     text::removeSpaces(m.subMatchText(i, 12)),
                     unknownPublisher(),
                     bareDate(m.subMatchText(i, 8)),
                     root,
                     m.subMatchText(i, 1)};
        return entry;
    });
}

// ---- the work ------------------------------------------------------------------------------

void listCategoryPage(const ListingRun& run, const std::string& address) {
    if (run.superseded()) return;
    const std::string page = http::fetchPageText(address, run.cancelled());
    if (page.empty() || run.superseded()) return;
    const int source = selectedSource(run.controls);
    if (!knownSource(source)) return;
    const PageListing& listing = kListings[source];
    const std::vector<ListingEntry> entries = listing.entries(page, siteRoot(kSourceRoots[source]));
    run.controls.超级列表框1().deleteAllRows();
    appendEntries(run, entries, listing);
}

void listChosenPage(const ListingRun& run) {
    ui::MainControls& controls = run.controls;
    ui::ListView& list = controls.超级列表框1();
    list.deleteAllRows();
    const int source = selectedSource(controls);
    if (!knownSource(source)) return;
    const std::optional<std::string> category = categoryAddress(source, controls.组合框_小说类别().selectedIndex());
    if (!category) return;
    listCategoryPage(run, listingPageAddress(source, *category, controls.组合框_获取页码().text()));
    if (run.superseded()) return;
    // Unless the user picked a row while the rows arrived.
    if (list.selectedRow() < 0) list.selectRow(0);
}

void startListingTask(ui::AppContext& context) {
    context.tasks.startBackgroundTask(ui::Lane::listing, [&context](const ui::TaskToken& token) {
        listChosenPage({context.controls, context.desktop, token});
    });
}

// ---- window events ---------------------------------------------------------------------------

void browseCategory(ui::AppContext& context) {
    ui::MainControls& controls = context.controls;
    // The category page is fetched in place, handling pending messages: a
    // search or listing started meanwhile supersedes this choice.
    const ui::LaneScope scope(context.tasks, ui::Lane::listing);
    const int source = selectedSource(controls);
    std::string page;
    if (const std::optional<std::string> address =
            categoryAddress(source, controls.组合框_小说类别().selectedIndex()))
        page = http::fetchPageText(*address, scope.token().abortPredicate());
    if (scope.superseded()) return;

    if (knownSource(source)) {
        // A page that announces billions of pages fills the box with as
        // many as any listing could go through.
        const long long count = std::min(categoryPageCount(source, page), kMaxListedPages);
        ui::ComboBox& pages = controls.组合框_获取页码();
        pages.clear();
        for (long long n = 1; n <= count; ++n) pages.addItem(std::to_string(n), n - 1);
        if (count < 1) {
            // No page to list: the list is emptied and nothing more is
            // asked of the site (an empty page text would name no page).
            controls.超级列表框1().deleteAllRows();
            return;
        }
        // The first page is the one listed; ">>" then goes to page 2.
        pages.setText("1");
    }
    startListingTask(context);
}

void loadListingPage(ui::AppContext& context) {
    const ui::LaneScope scope(context.tasks, ui::Lane::listing);
    listChosenPage({context.controls, context.desktop, scope.token()});
}

void nextListingPage(ui::AppContext& context) { stepListingPage(context, 1, lastPageMessage()); }

void previousListingPage(ui::AppContext& context) { stepListingPage(context, -1, firstPageMessage()); }

}  // namespace kestrune::sources
