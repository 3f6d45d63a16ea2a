// The presenter: the main window's handlers of the search, the category
// browse, the detail view and the download button. Each reads the widgets
// as the window's behaviour reads them, asks the engine (sources/engine.h)
// and writes what came back into the widgets — rows, status texts, message
// boxes, the detail area, the download window.
//
// Searches and listings take the listing lane, the detail view the detail
// lane (ui/tasks.h): a newer piece of work supersedes an older one of its
// lane, whose rows and texts the controls then refuse, so the list never
// holds two listings interleaved.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "sources/engine.h"

namespace kestrune::app {

// ---- the search ------------------------------------------------------------------

// The search button and the Enter key: checks the search text, resets the
// list and the status line, runs the search of the selected book source (or
// of every source, the box's last item) and reports time and count in the
// status line. Runs on the window thread (or a headless command's thread).
// It supersedes any listing still running, also one that handled the event
// starting this search; a superseded search changes no control and sets no
// status.
void runSearch(AppContext& context);

// The millisecond tick count the elapsed time is measured with. The default is
// the monotonic clock; tests put a scripted one in its place (set it before a
// search runs, not during one). An empty function restores the default.
using TickCount = std::function<long long()>;
void setSearchClock(TickCount clock);

// What a search says, for the headless search to say it alike: the status
// while it runs; the box for an empty search text; the status once it ran
// (the elapsed seconds, "nothing found" unless found, else the row count,
// then the pages that failed and those cut at kMaxRowsPerPage rows).
const std::string& searchingStatus();
ui::MessageBoxRequest emptySearchTextMessage();
std::string searchDoneStatus(double seconds, bool found, int rowCount, int failedPages, int cutPages);
// The search clock's ticks now (setSearchClock).
long long searchTicks();

// The text of the source box's last item, which searches every source at once.
const std::string& allSourcesItem();
// Whether the source box has its last item selected.
bool allSourcesSelected(const AppContext& context);

// What a search of every source says once it ran: the head ("搜索完成！耗时
// 1.2 秒") and a piece a source in source order ("知轩藏书 12 本", "久久小说
// 失败（连接被拒绝）", "奇书网 超时（20 秒）"); the status line is the head, a
// space and the pieces joined by "、". A superseded source says nothing.
struct AllSourcesStatus {
    std::string head;
    std::vector<std::string> sources;
    std::string line() const;
};
AllSourcesStatus allSourcesStatus(const sources::Session& session, double seconds,
                                  const sources::AllSourcesOutcome& outcome, std::chrono::milliseconds timeLimit);
// The 书源 cell of a merged row: its sources' names joined by "、".
std::string sourceNames(const sources::Session& session, const std::vector<int>& sourceIndexes);

// ---- categories and pages --------------------------------------------------------

// 组合框_小说类别: an item was picked. Fetches the category's first page,
// fills the page box with the numbers 1 to N, sets its text to "1" and lists
// that page as a background task; with N = 0 it empties the list and asks
// the site for nothing more.
void browseCategory(AppContext& context);
// 组合框_获取页码: an item was picked. Lists in place (on the window thread,
// handling pending messages after every row).
void loadListingPage(AppContext& context);
// 后一页 / 前一页 clicked.
void nextListingPage(AppContext& context);
void previousListingPage(AppContext& context);
// loadListingPage as a background task of the listing lane.
void startListingTask(AppContext& context);

// ---- the detail view ---------------------------------------------------------------

// 超级列表框1: the current row changed.
void showSelectedBook(AppContext& context);

// What loadBookDetails found and did.
struct BookDetails {
    // The detail area was written (the row had a title and the work was not
    // superseded).
    bool shown = false;
    // The cover address found on the book page; empty when none was.
    std::string coverAddress;
    // The placeholder was used: the page names no cover.
    bool placeholder = false;
};

// The work of a row event, run to its end under token (a task of the detail
// lane, or a command's own thread).
BookDetails loadBookDetails(AppContext& context, const ui::TaskToken& token);

// ---- the download button -----------------------------------------------------------

// The handler of 按钮_下载: marks that a download was asked for, resolves the
// selected row for the selected source and, unless the first page could not
// be fetched, opens the download window (its events going to
// context.downloadWindowEvents) with the address and the title. With no row
// selected, or a row without a title, nothing opens and nothing is fetched.
// While the download window's own 下载 is at work, the press brings that
// window to the front and does nothing else.
void onDownloadButton(AppContext& context);

// ---- shared ---------------------------------------------------------------------------

// The source a list row is about and the cells it has there: for a row of a
// search of every source, the source the row uses (its first, or the one its
// menu picked) and that source's own cells; otherwise the selected source
// and the row's cells. nullopt: no such row (or no such source).
struct RowOfSource {
    int source = 0;
    sources::ResultRow cells;
};
std::optional<RowOfSource> rowOfSource(AppContext& context, int row);
// The context menu of a row of every source at once: "改用 奇书网" for each
// other source that has the book; picking one makes the row show and use
// that source's book (details shown again, 下载 from there).
void offerOtherSources(AppContext& context);
// Forgets the rows of a search of every source and hides the 书源 column:
// the list is about to hold something else.
void leaveAllSourcesList(AppContext& context);

// Appends a row at the end of 超级列表框1 and fills its cells 0 to 7 in order.
// False when the list refused the row (a superseded task).
bool appendResultRow(ui::MainControls& controls, const sources::ResultRow& row);

// What the engine is lent for work under token: its cancel, the window's
// pending messages (while requests wait too, where the window handles them
// there), the desktop's message boxes.
sources::Caller callerFor(AppContext& context, const ui::TaskToken& token);

}  // namespace kestrune::app
