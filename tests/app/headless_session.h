// The main window without a window, for the tests: the application on
// in-memory controls and desktop, created as at startup, in the test
// session unless given another. The tests drive it as a user drives the
// window, by raising the window's events (a source or category picked, text
// typed, the search button or Enter pressed), and read the controls
// afterwards.
#pragma once

#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_window_model.h"
#include "app/presenter.h"
#include "sources/result_rows.h"
#include "support/test_session.h"
#include "ui/memory_controls.h"
#include "ui/tasks.h"

namespace kestrune::app {

struct SessionOptions {
    // The session it works in; nullptr: the test session.
    sources::Session* session = nullptr;
    // Off for the listing commands and tests: a selected row then starts no
    // detail loading (and no requests of its own).
    bool rowEventLoadsDetails = false;
    // See ApplicationOptions; nullptr: pending messages are not handled.
    void (*pendingMessagePump)() = nullptr;
    // See ApplicationOptions. Off: the status box reads as the headless
    // commands print it.
    bool explainFailuresInStatus = false;
};

class HeadlessSession {
public:
    explicit HeadlessSession(SessionOptions options = {});
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // ---- what a user does ------------------------------------------------------

    // Picks book source index in 组合框_小说书源 (its event fires only when the
    // choice changes the selection, as a pick of the item already shown
    // changes nothing in the window either).
    void chooseSource(int source);
    // Picks the search scope (组合框_搜索自定义 has no event of its own).
    void chooseScope(int scope);
    // Types text (GBK) into 编辑框_搜索.
    void typeSearchText(const std::string& text);
    // Presses the search button / Enter in the search box.
    void pressSearch();
    void pressEnter();
    // Puts rows (as the list shows them) into 超级列表框1 and selects row.
    void showRows(const std::vector<sources::ResultRow>& rows, int row);
    // Presses 按钮_下载.
    void pressDownload();
    // The download window now open; nullptr when none.
    ui::MemoryDownloadWindow* downloadWindow();
    // The source, scope and text picked and typed, then the search button;
    // waits for every task.
    void search(int source, int scope, const std::string& text);

    // ---- browsing and the detail view -------------------------------------------

    // Picks category index in 组合框_小说类别: its event browses the category
    // (and starts the listing of page 1 in the background).
    void chooseCategory(int category);
    // Picks item index of 组合框_获取页码: its event lists that page.
    void choosePage(int index);
    // Types text (GBK) into 组合框_获取页码; that lists nothing by itself.
    void typePageText(const std::string& text);
    // Lists the page the page box names, as the box's item event does.
    void loadTypedPage();
    // Presses >> / <<.
    void pressNext();
    void pressPrevious();
    // The source and category picked; waits for every task.
    void browse(int source, int category);
    // The items of 组合框_获取页码.
    std::vector<std::string> pageItems();
    // Picks source, puts row into the list as its only row, selects it and
    // runs the detail view to its end on this thread; waits for every task.
    BookDetails details(int source, const sources::ResultRow& row);

    // Blocks until no background task of the session runs.
    void waitForAll();

    // ---- what the window shows ----------------------------------------------------

    std::vector<sources::ResultRow> rows();
    // 编辑框_搜索显示框 (GBK).
    std::string status();

    ui::MemoryControls controls;
    ui::MemoryDesktop desktop;
    Application& application() { return application_; }

private:
    // After the controls: built from them, torn down (waiting for its tasks)
    // before them.
    Application application_;
};

namespace headless {

inline ApplicationOptions applicationOptions(const SessionOptions& session) {
    ApplicationOptions options;
    options.session = session.session != nullptr ? session.session : &testing::testSession();
    options.rowEventLoadsDetails = session.rowEventLoadsDetails;
    options.pendingMessagePump = session.pendingMessagePump;
    options.explainFailuresInStatus = session.explainFailuresInStatus;
    // The transfer's events come after each chunk, as the commands and the
    // tests that drive them count on.
    options.pumpWhileDownloading = false;
    return options;
}

}  // namespace headless

inline HeadlessSession::HeadlessSession(SessionOptions options)
    : application_(controls, desktop, headless::applicationOptions(options)) {
    setInitialContent(controls, application_.session().roots().value(sources::SiteRoot::update));
    controls.raise({ui::MainEventKind::windowCreated});
}

inline HeadlessSession::~HeadlessSession() = default;

inline void HeadlessSession::chooseSource(int source) {
    if (controls.组合框_小说书源().selectedIndex() != source) controls.userSelect(controls.组合框_小说书源(), source);
}

inline void HeadlessSession::chooseScope(int scope) { controls.userSelect(controls.组合框_搜索自定义(), scope); }

inline void HeadlessSession::typeSearchText(const std::string& text) { controls.编辑框_搜索().setText(text); }

inline void HeadlessSession::pressSearch() { controls.click(ui::MainControl::搜索按钮); }

inline void HeadlessSession::pressEnter() { controls.pressSearchKey(ui::keyEnter); }

inline void HeadlessSession::showRows(const std::vector<sources::ResultRow>& rows, int row) {
    ui::ListView& list = controls.超级列表框1();
    list.deleteAllRows();
    for (const sources::ResultRow& cells : rows) appendResultRow(controls, cells);
    list.selectRow(row);
}

inline void HeadlessSession::pressDownload() { controls.click(ui::MainControl::按钮_下载); }

inline ui::MemoryDownloadWindow* HeadlessSession::downloadWindow() { return desktop.openDownloadWindowForUser(); }

inline void HeadlessSession::search(int source, int scope, const std::string& text) {
    chooseSource(source);
    chooseScope(scope);
    typeSearchText(text);
    pressSearch();
    waitForAll();
}

inline void HeadlessSession::chooseCategory(int category) { controls.userSelect(controls.组合框_小说类别(), category); }

inline void HeadlessSession::choosePage(int index) { controls.userSelect(controls.组合框_获取页码(), index); }

inline void HeadlessSession::typePageText(const std::string& text) { controls.组合框_获取页码().setText(text); }

inline void HeadlessSession::loadTypedPage() { controls.raise({ui::MainEventKind::pageSelected}); }

inline void HeadlessSession::pressNext() { controls.click(ui::MainControl::后一页); }

inline void HeadlessSession::pressPrevious() { controls.click(ui::MainControl::前一页); }

inline void HeadlessSession::browse(int source, int category) {
    chooseSource(source);
    chooseCategory(category);
    waitForAll();
}

inline std::vector<std::string> HeadlessSession::pageItems() {
    std::vector<std::string> out;
    ui::ComboBox& pages = controls.组合框_获取页码();
    for (int i = 0; i < pages.itemCount(); ++i) out.push_back(pages.itemText(i));
    return out;
}

inline BookDetails HeadlessSession::details(int source, const sources::ResultRow& row) {
    chooseSource(source);
    showRows({row}, 0);
    BookDetails shown;
    {
        const ui::LaneScope work(application_.tasks(), ui::Lane::detail);
        shown = loadBookDetails(application_.context(), work.token());
    }
    waitForAll();
    return shown;
}

inline void HeadlessSession::waitForAll() { application_.tasks().waitForAll(); }

inline std::vector<sources::ResultRow> HeadlessSession::rows() {
    std::vector<sources::ResultRow> out;
    ui::ListView& list = controls.超级列表框1();
    const int count = list.rowCount();
    for (int r = 0; r < count; ++r) {
        sources::ResultRow row;
        for (int c = 0; c < static_cast<int>(row.size()); ++c) row[static_cast<std::size_t>(c)] = list.cell(r, c);
        out.push_back(std::move(row));
    }
    return out;
}

inline std::string HeadlessSession::status() { return controls.编辑框_搜索显示框().text(); }

}  // namespace kestrune::app
