#include "sources/category_browse.h"

#include <algorithm>

#include "http/failure_text.h"
#include "http/http_request.h"
#include "http/request_failures.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "text/gbk.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

const std::string& lastPageMessage() { return u8"已经是最后一页了"_gbk; }
const std::string& firstPageMessage() { return u8"已经是最前面一页了"_gbk; }
const std::string& messageTitle() { return u8"信息："_gbk; }
// A category page that could not be fetched: "分类加载失败：无法连接 奇书网（连接被拒绝）".
const std::string& categoryFailedHead() { return u8"分类加载失败："_gbk; }
std::string categoryFailedText(const std::string& siteName, const std::string& reason) {
    return categoryFailedHead() + u8"无法连接 "_gbk + siteName + u8"（"_gbk + http::chineseFailureText(reason) +
           u8"）"_gbk;
}
// The descriptor of the source the box selects now (nullptr for none).
const SiteDescriptor* selectedSite(ui::MainControls& controls) {
    return site(controls.组合框_小说书源().selectedIndex());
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
        ui::showMessage(context.desktop, message, messageTitle(), ui::MessageButtons::ok, ui::MessageIcon::information);
        return;
    }
    pages.setText(std::to_string(page));
    startListingTask(context);
}

}  // namespace

// ---- addresses ----------------------------------------------------------------------------

std::optional<std::string> categoryAddress(int source, int category) {
    const SiteDescriptor* s = site(source);
    if (s == nullptr) return std::nullopt;
    return categoryAddress(*s, category);
}

std::string listingPageAddress(int source, const std::string& categoryAddress, const std::string& pageText) {
    const SiteDescriptor* s = site(source);
    return s != nullptr ? listingPageAddress(*s, categoryAddress, pageText) : std::string();
}

// ---- the work ------------------------------------------------------------------------------

void listCategoryPage(const ListingRun& run, const std::string& address, const std::string& root) {
    if (run.superseded()) return;
    const std::string page = http::fetchSitePage(address, root, run.cancelled());
    if (page.empty() || run.superseded()) return;
    const SiteDescriptor* source = selectedSite(run.controls);
    if (source == nullptr) return;
    // A listing: every entry becomes a row, pending messages handled after each.
    const PageListing listing{nullptr, EntryFilter::none, MessagesAfterEntry::yes};
    const std::vector<ListingEntry> entries = listingEntries(*source, page, source->root());
    run.controls.超级列表框1().deleteAllRows();
    appendEntries(run, entries, listing);
}

void listChosenPage(const ListingRun& run) {
    ui::MainControls& controls = run.controls;
    ui::ListView& list = controls.超级列表框1();
    list.deleteAllRows();
    const SiteDescriptor* source = selectedSite(controls);
    if (source == nullptr) return;
    const std::optional<std::string> category = categoryAddress(*source, controls.组合框_小说类别().selectedIndex());
    if (!category) return;
    const CutPages cutPages;
    listCategoryPage(run, listingPageAddress(*source, *category, controls.组合框_获取页码().text()), source->root());
    if (run.superseded()) return;
    // A listing says nothing in the status box, unless its page was cut.
    if (cutPages.count() > 0) controls.编辑框_搜索显示框().setText(rowsCutText());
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
    const SiteDescriptor* source = selectedSite(controls);
    std::string page;
    std::optional<http::RequestFailure> failed;
    if (source != nullptr)
        if (const std::optional<std::string> address =
                categoryAddress(*source, controls.组合框_小说类别().selectedIndex())) {
            const http::FailureTally failures;
            page = http::fetchSitePage(*address, source->root(), scope.token().abortPredicate());
            if (failures.count() > 0) failed = failures.failures().front();
        }
    if (scope.superseded()) return;
    if (source != nullptr && context.explainFailuresInStatus) {
        // The window says why the category brought nothing; a category that
        // loads takes back what an earlier one said.
        ui::EditBox& status = controls.编辑框_搜索显示框();
        if (failed) {
            status.setText(categoryFailedText(source->name, failed->reason));
        } else if (status.text().starts_with(categoryFailedHead())) {
            status.setText({});
        }
    }

    if (source != nullptr) {
        // A page that announces billions of pages fills the box with as
        // many as any listing could go through.
        const long long count = std::min(categoryPageCount(*source, page), kMaxListedPages);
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
