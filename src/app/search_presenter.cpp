// The search button and the Enter key: the status texts, the list, the
// message boxes of a search, around the engine's search.
#include <chrono>
#include <mutex>
#include <string>

#include "app/presenter.h"
#include "http/failure_text.h"
#include "sources/listing_loop.h"
#include "text/gbk.h"
#include "ui/main_layout.h"

namespace kestrune::app {

using namespace kestrune::text::literals;

namespace {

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

}  // namespace

// "请稍等,正在搜索····": an ASCII comma and four middle dots (GBK A1 A4).
const std::string& searchingStatus() { return u8"请稍等,正在搜索····"_gbk; }

ui::MessageBoxRequest emptySearchTextMessage() {
    return {emptyTextMessage(), emptyTextTitle(), ui::MessageButtons::ok, ui::MessageIcon::information};
}

std::string searchDoneStatus(double seconds, bool found, int rowCount, int failedPages, int cutPages) {
    std::string count = found ? foundHead() + std::to_string(rowCount) + foundTail() : nothingFound();
    if (failedPages > 0) count += failedPagesText(failedPages);
    if (cutPages > 0) count += sources::rowsCutText();
    return doneHead() + text::formatNumber(seconds) + secondsTail() + count;
}

long long searchTicks() {
    const TickCount& clock = clockSlot();
    return clock ? clock() : steadyTicks();
}

void setSearchClock(TickCount clock) { clockSlot() = std::move(clock); }

const std::string& allSourcesItem() { return u8"全部书源"_gbk; }

bool allSourcesSelected(const AppContext& context) {
    return context.controls.组合框_小说书源().selectedIndex() == context.session.siteCount();
}

std::string sourceNames(const sources::Session& session, const std::vector<int>& sourceIndexes) {
    std::string names;
    for (const int source : sourceIndexes) {
        const sources::SiteDescriptor* site = session.site(source);
        if (site == nullptr) continue;
        if (!names.empty()) names += u8"、"_gbk;
        names += site->name;
    }
    return names;
}

std::string AllSourcesStatus::line() const {
    std::string out = head;
    for (std::size_t i = 0; i < sources.size(); ++i) out += (i == 0 ? " " : u8"、"_gbk) + sources[i];
    return out;
}

AllSourcesStatus allSourcesStatus(const sources::Session& session, double seconds,
                                  const sources::AllSourcesOutcome& outcome, std::chrono::milliseconds timeLimit) {
    using Ending = sources::SourceResult::Ending;
    AllSourcesStatus status;
    status.head = u8"搜索完成！耗时 "_gbk + text::formatNumber(seconds) + u8" 秒"_gbk;
    for (const sources::SourceResult& result : outcome.sources) {
        const sources::SiteDescriptor* site = session.site(result.source);
        if (site == nullptr || result.ending == Ending::cancelled) continue;
        std::string piece = site->name + " ";
        switch (result.ending) {
            case Ending::searched:
                piece += std::to_string(result.rows) + u8" 本"_gbk;
                if (!result.failures.empty()) piece += failedPagesText(static_cast<int>(result.failures.size()));
                break;
            case Ending::failed:
                piece +=
                    u8"失败（"_gbk +
                    http::chineseFailureText(result.failures.empty() ? std::string() : result.failures.front().reason) +
                    u8"）"_gbk;
                break;
            case Ending::timedOut:
                piece += u8"超时（"_gbk + text::formatNumber(static_cast<double>(timeLimit.count()) / 1000.0) +
                         u8" 秒）"_gbk;
                break;
            case Ending::tooShort: piece += u8"未搜索（搜索内容太短）"_gbk; break;
            case Ending::cancelled: break;
        }
        status.sources.push_back(std::move(piece));
    }
    return status;
}

std::optional<RowOfSource> rowOfSource(AppContext& context, int row) {
    if (row < 0) return std::nullopt;
    ui::ListView& list = context.controls.超级列表框1();
    if (list.sourceColumnShown()) {
        AllSourcesRows& all = *context.allSources;
        const std::lock_guard lock(all.mutex);
        const auto at = static_cast<std::size_t>(row);
        if (at >= all.rows.size()) return std::nullopt;
        const sources::MergedRow& merged = all.rows[at];
        const std::size_t chosen = all.chosen[at];
        return RowOfSource{merged.sources[chosen], merged.cellsOf[chosen]};
    }
    const int source = context.controls.组合框_小说书源().selectedIndex();
    if (context.session.site(source) == nullptr) return std::nullopt;
    RowOfSource out{source, {}};
    for (int column = 0; column < static_cast<int>(out.cells.size()); ++column)
        out.cells[static_cast<std::size_t>(column)] = list.cell(row, column);
    return out;
}

void offerOtherSources(AppContext& context) {
    ui::ListView& list = context.controls.超级列表框1();
    // The other sources of a row, as positions in its list of sources.
    const auto others = [&context](int row) {
        std::vector<std::pair<std::size_t, std::string>> out;
        AllSourcesRows& all = *context.allSources;
        const std::lock_guard lock(all.mutex);
        if (row < 0 || static_cast<std::size_t>(row) >= all.rows.size()) return out;
        const sources::MergedRow& merged = all.rows[static_cast<std::size_t>(row)];
        for (std::size_t i = 0; i < merged.sources.size(); ++i)
            if (i != all.chosen[static_cast<std::size_t>(row)])
                if (const sources::SiteDescriptor* site = context.session.site(merged.sources[i]))
                    out.emplace_back(i, site->name);
        return out;
    };
    list.setRowMenu(
        [&list, others](int row) {
            std::vector<std::string> items;
            if (!list.sourceColumnShown()) return items;
            for (const auto& [position, name] : others(row)) items.push_back(u8"改用 "_gbk + name);
            return items;
        },
        [&context, &list, others](int row, int item) {
            const auto choices = others(row);
            if (item < 0 || static_cast<std::size_t>(item) >= choices.size()) return;
            sources::ResultRow cells;
            {
                AllSourcesRows& all = *context.allSources;
                const std::lock_guard lock(all.mutex);
                const auto at = static_cast<std::size_t>(row);
                all.chosen[at] = choices[static_cast<std::size_t>(item)].first;
                cells = all.rows[at].cellsOf[all.chosen[at]];
            }
            for (int column = 0; column < ui::kResultColumnCount; ++column)
                list.setCell(row, column, cells[static_cast<std::size_t>(column)]);
            // The detail area shows the book as that source has it.
            if (list.selectedRow() == row) {
                showSelectedBook(context);
            } else {
                list.selectRow(row);
            }
        });
}

void leaveAllSourcesList(AppContext& context) {
    {
        const std::lock_guard lock(context.allSources->mutex);
        context.allSources->rows.clear();
        context.allSources->chosen.clear();
    }
    context.controls.超级列表框1().setSourceColumnShown(false);
}

bool appendResultRow(ui::MainControls& controls, const sources::ResultRow& row) {
    ui::ListView& list = controls.超级列表框1();
    const int index = list.appendRow();
    if (index < 0) return false;
    for (int column = 0; column < static_cast<int>(row.size()); ++column)
        list.setCell(index, column, row[static_cast<std::size_t>(column)]);
    return true;
}

sources::Caller callerFor(AppContext& context, const ui::TaskToken& token) {
    sources::Caller caller;
    caller.cancelled = token.abortPredicate();
    caller.pump = ui::pumpPendingMessages;
    if (context.pumpWhileWaiting) caller.waiting = ui::pumpPendingMessages;
    caller.message = [&desktop = context.desktop](const ui::MessageBoxRequest& request) {
        desktop.showMessage(request);
    };
    return caller;
}

namespace {

// Every source side by side: the rows as they come, the same book from
// several sources one row naming them in the 书源 column, a status piece a
// source. The scope and the text are read once, at the start: the sources
// run on threads of their own and cannot ask the window as they go.
void runAllSourcesSearch(AppContext& context, const ui::LaneScope& scope, long long start) {
    ui::MainControls& controls = context.controls;
    ui::ListView& list = controls.超级列表框1();
    {
        const std::lock_guard lock(context.allSources->mutex);
        context.allSources->rows.clear();
        context.allSources->chosen.clear();
    }
    list.setSourceColumnShown(true);
    const std::string text = controls.编辑框_搜索().text();
    if (text.empty()) {
        context.desktop.showMessage(emptySearchTextMessage());
        return;
    }
    const sources::AllSourcesQuery query{controls.组合框_搜索自定义().selectedIndex(), text,
                                         context.allSourcesTimeLimit};
    // Each source reports in the status line; its message boxes would
    // stack up one over another.
    sources::Caller caller = callerFor(context, scope.token());
    caller.message = nullptr;
    caller.waiting = ui::pumpPendingMessages;
    const auto names = [&context](const sources::MergedRow& row) { return sourceNames(context.session, row.sources); };
    sources::MergedSink sink;
    sink.added = [&](std::size_t index, const sources::MergedRow& row) {
        if (scope.superseded() || !list.sourceColumnShown()) return false;
        {
            const std::lock_guard lock(context.allSources->mutex);
            context.allSources->rows.push_back(row);
            context.allSources->chosen.push_back(0);
        }
        if (!appendResultRow(controls, row.cells)) return false;
        list.setCell(static_cast<int>(index), ui::kResultColumnCount, names(row));
        return true;
    };
    sink.merged = [&](std::size_t index, const sources::MergedRow& row) {
        if (scope.superseded() || !list.sourceColumnShown()) return false;
        {
            const std::lock_guard lock(context.allSources->mutex);
            if (index < context.allSources->rows.size()) context.allSources->rows[index] = row;
        }
        // The row shows its first source's cells, which may have come later.
        for (int column = 0; column < ui::kResultColumnCount; ++column)
            list.setCell(static_cast<int>(index), column, row.cells[static_cast<std::size_t>(column)]);
        list.setCell(static_cast<int>(index), ui::kResultColumnCount, names(row));
        return true;
    };
    const sources::AllSourcesOutcome outcome = sources::searchAll(context.session, query, sink, caller);
    // Superseded, or the list was given to something else meanwhile (another
    // source picked while this search handled pending messages).
    if (scope.superseded() || outcome.superseded || !list.sourceColumnShown()) return;
    const double seconds = static_cast<double>(searchTicks() - start) / 1000.0;
    controls.编辑框_搜索显示框().setText(
        allSourcesStatus(context.session, seconds, outcome, context.allSourcesTimeLimit).line());
    list.setFocus();
    list.selectRow(0);
}

}  // namespace

void runSearch(AppContext& context) {
    ui::MainControls& controls = context.controls;
    // This search supersedes any listing still running, here (one that
    // handled the event that started this search) or in the background.
    const ui::LaneScope scope(context.tasks, ui::Lane::listing);

    controls.编辑框_搜索显示框().setText({});
    controls.超级列表框1().deleteAllRows();
    controls.编辑框_搜索显示框().setText(searchingStatus());
    const long long start = searchTicks();

    if (allSourcesSelected(context)) {
        runAllSourcesSearch(context, scope, start);
        return;
    }
    leaveAllSourcesList(context);
    if (controls.编辑框_搜索().text().empty()) {
        context.desktop.showMessage(emptySearchTextMessage());
        return;
    }

    // The source, the scope and the text are read where the search reads
    // them: a source picked while an earlier one's search handled pending
    // messages is searched too, and every entry is judged by the scope and
    // text as they are then.
    const sources::SearchQuery query{[&controls] { return controls.组合框_小说书源().selectedIndex(); },
                                     [&controls] { return controls.组合框_搜索自定义().selectedIndex(); },
                                     [&controls] { return controls.编辑框_搜索().text(); }};
    const sources::SearchOutcome outcome = sources::search(
        context.session, query, [&controls](const sources::Row& row) { return appendResultRow(controls, row.cells); },
        callerFor(context, scope.token()));

    if (scope.superseded()) return;
    const double seconds = static_cast<double>(searchTicks() - start) / 1000.0;
    ui::ListView& list = controls.超级列表框1();
    // A site that could not be reached must not pass for one that has no
    // such book: the window says so outright when no request was answered;
    // otherwise the count says how many pages are missing from it.
    const int failed = static_cast<int>(outcome.failures.size());
    const sources::SiteDescriptor* firstFailed = context.session.site(outcome.firstFailedSource);
    if (context.explainFailuresInStatus && failed > 0 && outcome.answered == 0 && firstFailed != nullptr) {
        controls.编辑框_搜索显示框().setText(searchFailedText(firstFailed->name, outcome.failures.front().reason));
    } else {
        const bool found = !list.cell(0, 1).empty();
        controls.编辑框_搜索显示框().setText(
            searchDoneStatus(seconds, found, found ? list.rowCount() : 0, failed, outcome.cutPages));
    }

    list.setFocus();
    list.selectRow(0);
}

}  // namespace kestrune::app
