#include "sources/search_driver.h"

#include <chrono>
#include <string>

#include "http/failure_text.h"
#include "http/request_failures.h"
#include "sources/site_flows.h"
#include "text/gbk.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

// "请稍等,正在搜索····": an ASCII comma and four middle dots (GBK A1 A4).
const std::string& searchingStatus() { return u8"请稍等,正在搜索····"_gbk; }
const std::string& emptyTextMessage() { return u8"请输入搜索内容，再进行搜索。"_gbk; }
const std::string& emptyTextTitle() { return u8"提示"_gbk; }
const std::string& doneHead() { return u8"搜索完成！ 耗时："_gbk; }
const std::string& secondsTail() { return u8" 秒      "_gbk; }
const std::string& foundHead() { return u8"已找到 "_gbk; }
const std::string& foundTail() { return u8"个符合你搜索的结果"_gbk; }
const std::string& nothingFound() { return u8"抱歉，没有找到符合你搜索的结果。"_gbk; }
// After the count: how many result pages and forms could not be fetched.
std::string failedPagesText(int failed) { return u8"（"_gbk + std::to_string(failed) + u8" 个页面未能获取）"_gbk; }
// A search none of whose requests was answered: "搜索失败：无法连接 知轩藏书（连接被拒绝）".
std::string searchFailedText(const std::string& siteName, const std::string& reason) {
    return u8"搜索失败：无法连接 "_gbk + siteName + u8"（"_gbk + http::chineseFailureText(reason) + u8"）"_gbk;
}

long long steadyTicks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TickCount& clockSlot() {
    static TickCount clock;
    return clock;
}

long long ticks() {
    const TickCount& clock = clockSlot();
    return clock ? clock() : steadyTicks();
}

}  // namespace

void setSearchClock(TickCount clock) { clockSlot() = std::move(clock); }

void runSearch(ui::AppContext& context) {
    ui::MainControls& controls = context.controls;
    // This search supersedes any listing still running, here (one that
    // handled the event that started this search) or in the background.
    const ui::LaneScope scope(context.tasks, ui::Lane::listing);

    controls.编辑框_搜索显示框().setText({});
    controls.超级列表框1().deleteAllRows();
    controls.编辑框_搜索显示框().setText(searchingStatus());
    const long long start = ticks();

    if (controls.编辑框_搜索().text().empty()) {
        ui::showMessage(context.desktop, emptyTextMessage(), emptyTextTitle(), ui::MessageButtons::ok,
                        ui::MessageIcon::information);
        return;
    }

    // Each test reads the selection afresh: a source picked while an earlier
    // search handled pending messages is seen by the tests that follow.
    const ListingRun run{controls, context.desktop, scope.token()};
    // The requests of this search that failed (a search run from within
    // this one's pending messages counts its own).
    const http::FailureTally failures;
    const CutPages cutPages;
    // The site whose search failed first, for a search that reached none.
    const SiteDescriptor* firstFailed = nullptr;
    // Sources in box order: one whose turn comes finds the selection as it
    // is then (a source picked during an earlier one's search runs too).
    for (int source = 0; source < siteCount(); ++source) {
        if (scope.superseded() || controls.组合框_小说书源().selectedIndex() != source) continue;
        const SiteDescriptor& described = *site(source);
        if (controls.编辑框_搜索().text().size() < described.search.minKeywordBytes) continue;
        const int failedBefore = failures.count();
        searchSite(described, run, controls.编辑框_搜索().text());
        if (firstFailed == nullptr && failures.count() > failedBefore) firstFailed = &described;
    }

    if (scope.superseded()) return;
    const double seconds = static_cast<double>(ticks() - start) / 1000.0;
    ui::ListView& list = controls.超级列表框1();
    std::string count;
    if (list.cell(0, 1).empty()) {
        count = nothingFound();
    } else {
        count = foundHead() + std::to_string(list.rowCount()) + foundTail();
    }
    // A site that could not be reached must not pass for one that has no
    // such book: the window says so outright when no request was answered;
    // otherwise the count says how many pages are missing from it.
    if (context.explainFailuresInStatus && failures.count() > 0 && failures.answered() == 0 && firstFailed != nullptr) {
        controls.编辑框_搜索显示框().setText(searchFailedText(firstFailed->name, failures.failures().front().reason));
    } else {
        if (failures.count() > 0) count += failedPagesText(failures.count());
        if (cutPages.count() > 0) count += rowsCutText();
        controls.编辑框_搜索显示框().setText(doneHead() + text::formatNumber(seconds) + secondsTail() + count);
    }

    list.setFocus();
    list.selectRow(0);
}

}  // namespace kestrune::sources
