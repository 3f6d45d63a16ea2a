// The category box, the page box and the two page buttons, around the
// engine's categories and listing pages.
#include <string>

#include "app/presenter.h"
#include "http/failure_text.h"
#include "sources/listing_loop.h"
#include "text/gbk.h"

namespace kestrune::app {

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

void stepListingPage(AppContext& context, int step, const std::string& message) {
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

// Clears the list and lists the page the controls name (source, category,
// page text, each read when the engine asks), then selects row 0 unless a
// row is selected. A page cut at kMaxRowsPerPage rows says so in
// 编辑框_搜索显示框.
void listChosenPage(AppContext& context, const ui::TaskToken& token) {
    ui::MainControls& controls = context.controls;
    ui::ListView& list = controls.超级列表框1();
    list.deleteAllRows();
    if (!token.superseded()) leaveAllSourcesList(context);
    const sources::BrowseQuery query{[&controls] { return controls.组合框_小说书源().selectedIndex(); },
                                     [&controls] { return controls.组合框_小说类别().selectedIndex(); },
                                     [&controls] { return controls.组合框_获取页码().text(); }};
    // A page that could not be fetched leaves the list; one that came
    // replaces its rows.
    const sources::BrowseOutcome listed = sources::browse(
        context.session, query, [&controls](const sources::Row& row) { return appendResultRow(controls, row.cells); },
        callerFor(context, token), [&list] { list.deleteAllRows(); });
    if (!listed.fetched || token.superseded()) return;
    // A listing says nothing in the status box, unless its page was cut.
    if (listed.cutPages > 0) controls.编辑框_搜索显示框().setText(sources::rowsCutText());
    // Unless the user picked a row while the rows arrived.
    if (list.selectedRow() < 0) list.selectRow(0);
}

}  // namespace

void startListingTask(AppContext& context) {
    context.tasks.startBackgroundTask(ui::Lane::listing,
                                      [&context](const ui::TaskToken& token) { listChosenPage(context, token); });
}

void browseCategory(AppContext& context) {
    ui::MainControls& controls = context.controls;
    // The category page is fetched in place, handling pending messages: a
    // search or listing started meanwhile supersedes this choice.
    const ui::LaneScope scope(context.tasks, ui::Lane::listing);
    const int source = controls.组合框_小说书源().selectedIndex();
    const sources::CategoryPages category = sources::openCategory(
        context.session, {source, controls.组合框_小说类别().selectedIndex()}, callerFor(context, scope.token()));
    if (scope.superseded()) return;
    const sources::SiteDescriptor* site = context.session.site(source);
    if (site != nullptr && context.explainFailuresInStatus) {
        // The window says why the category brought nothing; a category that
        // loads takes back what an earlier one said.
        ui::EditBox& status = controls.编辑框_搜索显示框();
        if (category.failure) {
            status.setText(categoryFailedText(site->name, category.failure->reason));
        } else if (status.text().starts_with(categoryFailedHead())) {
            status.setText({});
        }
    }

    if (category.source) {
        ui::ComboBox& pages = controls.组合框_获取页码();
        pages.clear();
        for (long long n = 1; n <= category.count; ++n) pages.addItem(std::to_string(n), n - 1);
        if (category.count < 1) {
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

void loadListingPage(AppContext& context) {
    const ui::LaneScope scope(context.tasks, ui::Lane::listing);
    listChosenPage(context, scope.token());
}

void nextListingPage(AppContext& context) { stepListingPage(context, 1, lastPageMessage()); }

void previousListingPage(AppContext& context) { stepListingPage(context, -1, firstPageMessage()); }

}  // namespace kestrune::app
