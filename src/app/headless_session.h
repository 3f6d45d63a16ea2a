// The main window without a window: the application on in-memory controls
// and desktop, created as at startup. The headless commands and the tests
// drive it as a user drives the window, by raising the window's events (a
// source or category picked, text typed, the search button or Enter
// pressed), and read the controls afterwards.
#pragma once

#include <string>
#include <vector>

#include "app/application.h"
#include "sources/book_details.h"
#include "sources/result_rows.h"
#include "ui/memory_controls.h"

namespace kestrune::app {

struct SessionOptions {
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
    sources::BookDetails details(int source, const sources::ResultRow& row);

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

}  // namespace kestrune::app
