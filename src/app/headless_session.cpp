/*
 * Runs the application on in-memory controls and desktop, and drives it the way a user drives the
 * window: by picking in combo boxes, typing text, clicking controls or raising a window event,
 * then reading the controls back. The constructor writes the initial content and raises the
 * created event before any act, so the combo boxes already hold their items. The compound acts
 * (search, browse, details) end with waitForAll, so background listing and detail tasks have
 * finished before the caller reads rows or status. The public controls and desktop are the state
 * the application works on, and both the session and the handlers read them.
 */
#include "app/headless_session.h"

#include "app/main_window_model.h"
#include "ui/tasks.h"

namespace kestrune::app {

namespace {

// Copies the session's three choices; every other option keeps its ApplicationOptions default
// except pumpWhileDownloading.
ApplicationOptions applicationOptions(const SessionOptions& session) {
    ApplicationOptions options;
    options.rowEventLoadsDetails = session.rowEventLoadsDetails;
    options.pendingMessagePump = session.pendingMessagePump;
    options.explainFailuresInStatus = session.explainFailuresInStatus;
    // The transfer's events come after each chunk, as the commands and the
    // tests that drive them count on.
    options.pumpWhileDownloading = false;
    return options;
}

}  // namespace

HeadlessSession::HeadlessSession(SessionOptions options)
    : application_(controls, desktop, applicationOptions(options)) {
    // Captions and the three scopes must exist before the created event, which selects scope 0 and
    // fills the source and category boxes.
    setInitialContent(controls);
    controls.raise({ui::MainEventKind::windowCreated});
}

HeadlessSession::~HeadlessSession() = default;

void HeadlessSession::chooseSource(int source) {
    // The comparison keeps a repeated pick silent: with source 0 already selected, chooseSource(0)
    // raises no event, so the list and status box are not cleared.
    if (controls.组合框_小说书源().selectedIndex() != source) controls.userSelect(controls.组合框_小说书源(), source);
}

void HeadlessSession::chooseScope(int scope) { controls.userSelect(controls.组合框_搜索自定义(), scope); }

// setText raises no event, so typing alone starts no search.
void HeadlessSession::typeSearchText(const std::string& text) { controls.编辑框_搜索().setText(text); }

void HeadlessSession::pressSearch() { controls.click(ui::MainControl::搜索按钮); }

void HeadlessSession::pressEnter() { controls.pressSearchKey(ui::keyEnter); }

void HeadlessSession::showRows(const std::vector<sources::ResultRow>& rows, int row) {
    ui::ListView& list = controls.超级列表框1();
    // Old rows go first, so row indexes into the given rows.
    list.deleteAllRows();
    for (const sources::ResultRow& cells : rows) sources::appendResultRow(controls, cells);
    list.selectRow(row);
}

void HeadlessSession::pressDownload() { controls.click(ui::MainControl::按钮_下载); }

ui::MemoryDownloadWindow* HeadlessSession::downloadWindow() { return desktop.openDownloadWindowForUser(); }

// The source is picked before the text is typed, because a source change clears the status box and
// the list.
void HeadlessSession::search(int source, int scope, const std::string& text) {
    chooseSource(source);
    chooseScope(scope);
    typeSearchText(text);
    pressSearch();
    waitForAll();
}

void HeadlessSession::chooseCategory(int category) { controls.userSelect(controls.组合框_小说类别(), category); }

void HeadlessSession::choosePage(int index) { controls.userSelect(controls.组合框_获取页码(), index); }

void HeadlessSession::typePageText(const std::string& text) { controls.组合框_获取页码().setText(text); }

// Typing into the page box raises nothing, so this raises pageSelected by hand; it routes to
// loadListingPage.
void HeadlessSession::loadTypedPage() { controls.raise({ui::MainEventKind::pageSelected}); }

void HeadlessSession::pressNext() { controls.click(ui::MainControl::后一页); }

void HeadlessSession::pressPrevious() { controls.click(ui::MainControl::前一页); }

void HeadlessSession::browse(int source, int category) {
    chooseSource(source);
    chooseCategory(category);
    waitForAll();
}

std::vector<std::string> HeadlessSession::pageItems() {
    std::vector<std::string> out;
    ui::ComboBox& pages = controls.组合框_获取页码();
    for (int i = 0; i < pages.itemCount(); ++i) out.push_back(pages.itemText(i));
    return out;
}

sources::BookDetails HeadlessSession::details(int source, const sources::ResultRow& row) {
    chooseSource(source);
    showRows({row}, 0);
    sources::BookDetails shown;
    {
        // The scope's token takes the place of a detail-lane task, so the load runs on this
        // thread. The scope closes before waitForAll.
        const ui::LaneScope work(application_.tasks(), ui::Lane::detail);
        shown = sources::loadBookDetails(application_.context(), work.token());
    }
    waitForAll();
    return shown;
}

void HeadlessSession::waitForAll() { application_.tasks().waitForAll(); }

std::vector<sources::ResultRow> HeadlessSession::rows() {
    std::vector<sources::ResultRow> out;
    ui::ListView& list = controls.超级列表框1();
    const int count = list.rowCount();
    for (int r = 0; r < count; ++r) {
        sources::ResultRow row;
        // ResultRow's fixed size sets how many cells are read from each row, for example cells 0
        // to 7, which appendResultRow fills.
        for (int c = 0; c < static_cast<int>(row.size()); ++c) row[static_cast<std::size_t>(c)] = list.cell(r, c);
        out.push_back(std::move(row));
    }
    return out;
}

std::string HeadlessSession::status() { return controls.编辑框_搜索显示框().text(); }

}  // namespace kestrune::app
