#include "ui/memory_controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ui/tasks.h"

namespace kestrune::ui {
namespace {

TEST(MemoryControlsTest, ComboBoxFollowsEditableDropDownRules) {
    MemoryControls controls;
    // The combo box is a reference into controls, so every change below is made on the same
    // MemoryControls.
    ComboBox& combo = controls.组合框_获取页码();
    combo.addItem("1", 0);
    combo.addItem("2", 1);
    EXPECT_EQ(combo.selectedIndex(), -1) << "adding items selects none";
    EXPECT_EQ(combo.text(), "");

    combo.select(1);
    EXPECT_EQ(combo.selectedIndex(), 1);
    EXPECT_EQ(combo.text(), "2");

    // Text and selection are independent: after select(1) and setText("7") the index stays 1 while
    // the text reads "7".
    combo.setText("7");
    EXPECT_EQ(combo.selectedIndex(), 1) << "setting the text field keeps the selection";
    EXPECT_EQ(combo.text(), "7");

    // With two items, index 5 is ignored and does not clear the current selection.
    combo.select(5);
    EXPECT_EQ(combo.selectedIndex(), 1) << "an index out of range changes nothing";

    combo.clear();
    EXPECT_EQ(combo.itemCount(), 0);
    EXPECT_EQ(combo.selectedIndex(), -1);
    EXPECT_EQ(combo.text(), "") << "removing all items empties the text field";
}

TEST(MemoryControlsTest, OnlyTheUsersChoiceRaisesTheItemEvent) {
    MemoryControls controls;
    std::vector<MainEventKind> events;
    // The handler records only the kinds, so the check at the end tests both the order and the
    // number of events.
    controls.setEventHandler([&](const MainEvent& e) { events.push_back(e.kind); });
    ComboBox& sources = controls.组合框_小说书源();
    sources.addItem("a", 0);
    sources.addItem("b", 1);
    // select and setText are program calls and raise nothing; only userSelect below counts.
    sources.select(1);
    sources.setText("x");
    EXPECT_TRUE(events.empty());
    // userSelect both raises sourceSelected and sets the text to item 0's, "a", as checked below.
    controls.userSelect(sources, 0);
    controls.userSelect(controls.组合框_搜索自定义(), 0);  // has no event of its own
    EXPECT_EQ(events, std::vector<MainEventKind>{MainEventKind::sourceSelected});
    EXPECT_EQ(sources.text(), "a");
}

// A click raises what the layout table gives the control; a control that is
// not a button or the link, and a combo box of another window, raise nothing.
TEST(MemoryControlsTest, ClicksRaiseTheTablesEvents) {
    MemoryControls controls;
    MemoryControls other;
    std::vector<MainEventKind> events;
    controls.setEventHandler([&](const MainEvent& e) { events.push_back(e.kind); });
    // Of these nine controls the first five give the five expected events, in the same order; the
    // label, the edit box, the combo box and the timer add nothing.
    for (MainControl control : {MainControl::搜索按钮, MainControl::按钮_下载, MainControl::前一页, MainControl::后一页,
                                MainControl::超级链接框1, MainControl::标签_说明, MainControl::编辑框_搜索,
                                MainControl::组合框_小说书源, MainControl::时钟1})
        controls.click(control);
    // The combo box belongs to a second MemoryControls, so selecting it through controls adds no
    // event.
    other.组合框_小说类别().addItem("a", 0);
    controls.userSelect(other.组合框_小说类别(), 0);
    EXPECT_EQ(events, (std::vector<MainEventKind>{MainEventKind::searchClicked, MainEventKind::downloadClicked,
                                                  MainEventKind::previousPageClicked, MainEventKind::nextPageClicked,
                                                  MainEventKind::updateLinkPressed}));
}

TEST(MemoryControlsTest, RowEventOnlyWhenTheCurrentRowChanges) {
    MemoryControls controls;
    ListView& list = controls.超级列表框1();
    int events = 0;
    controls.setEventHandler([&](const MainEvent& e) {
        if (e.kind == MainEventKind::rowChanged) ++events;
    });
    // Row 0 of an empty list cannot be selected, so nothing is raised.
    list.selectRow(0);
    EXPECT_EQ(events, 0) << "an empty list selects nothing";
    list.appendRow();
    list.appendRow();
    // Selecting row 0 again is not a change, and row 2 of two rows is ignored, so of these four
    // calls only the first and the third raise events: two in all, with row 1 left current.
    list.selectRow(0);
    list.selectRow(0);
    list.selectRow(1);
    list.selectRow(2);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(list.selectedRow(), 1);
    // deleteAllRows resets the selection to -1 without raising an event.
    list.deleteAllRows();
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(events, 2) << "clearing the list raises no row event";
}

TEST(MemoryControlsTest, CellsOutOfRangeAreIgnoredAndReadEmpty) {
    MemoryControls controls;
    ListView& list = controls.超级列表框1();
    const int row = list.appendRow();
    // Column 7 takes a value and column 8 is dropped, and row 1 does not exist because only one
    // row was appended.
    list.setCell(row, 7, "last");
    list.setCell(row, 8, "beyond");
    list.setCell(1, 0, "no such row");
    EXPECT_EQ(list.cell(0, 7), "last");
    EXPECT_EQ(list.cell(0, 8), "");
    // A negative row reads empty instead of failing, and the ignored writes add no rows.
    EXPECT_EQ(list.cell(-1, 0), "");
    EXPECT_EQ(list.rowCount(), 1);
}

// A handler that reads the controls runs after the lock is released: were the
// event raised under it, this would deadlock (or throw on a recursive lock).
TEST(MemoryControlsTest, EventHandlerMayUseTheControls) {
    MemoryControls controls;
    ListView& list = controls.超级列表框1();
    list.appendRow();
    list.setCell(0, 1, "title");
    std::string seen;
    controls.setEventHandler([&](const MainEvent&) {
        seen = list.cell(list.selectedRow(), 1);
        controls.编辑框_小说书名().setText(seen);
    });
    // selectRow runs on another thread, so a deadlock shows up as a failed five-second wait
    // instead of a hung test.
    auto done = std::async(std::launch::async, [&] { list.selectRow(0); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(seen, "title");
    EXPECT_EQ(controls.编辑框_小说书名().text(), "title");
}

TEST(MemoryDesktopTest, ScriptedAnswersThenFirstButton) {
    MemoryDesktop desktop;
    // The one scripted answer, no, is used by the first box; later boxes get the first button of
    // their set: yes for yesNo, ok for okCancel.
    desktop.scriptAnswers({MessageAnswer::no});
    EXPECT_EQ(showMessage(desktop, "q", "t", MessageButtons::yesNo), MessageAnswer::no);
    EXPECT_EQ(showMessage(desktop, "q", "t", MessageButtons::yesNo), MessageAnswer::yes);
    EXPECT_EQ(showMessage(desktop, "q", "", MessageButtons::okCancel), MessageAnswer::ok);
    // messages() returns the boxes in the order they were shown.
    const auto shown = desktop.messages();
    ASSERT_EQ(shown.size(), 3u);
    // The third box was given an empty title and is shown with a default one in its place.
    EXPECT_EQ(messageBoxTitle(shown[2]), "\xD0\xC5\xCF\xA2\xA3\xBA");  // 信息：
    EXPECT_EQ(messageBoxTitle(shown[0]), "t");
}

TEST(MemoryDesktopTest, RecordsShellActionsAndTheExitCode) {
    MemoryDesktop desktop;
    std::vector<std::string> observed;
    // onShellAction sees each action as it happens, while shellActions() keeps every action with
    // its kind, in order.
    desktop.onShellAction([&](const ShellAction& a) { observed.push_back(a.target); });
    desktop.exploreFolder("/tmp/x");
    desktop.openUrl("http://127.0.0.1/");
    // exitCode() holds no value until endProcess is called.
    EXPECT_FALSE(desktop.exitCode());
    // Only the first endProcess counts: 3 is kept and the later 0 is ignored.
    desktop.endProcess(3);
    desktop.endProcess(0);
    const auto actions = desktop.shellActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].kind, ShellAction::Kind::exploreFolder);
    EXPECT_EQ(actions[1].kind, ShellAction::Kind::openUrl);
    EXPECT_EQ(observed, (std::vector<std::string>{"/tmp/x", "http://127.0.0.1/"}));
    EXPECT_EQ(desktop.exitCode(), 3) << "the process ends once";
    // A fresh MemoryDesktop still reports a non-empty program directory.
    EXPECT_FALSE(desktop.programDirectory().empty());
}

}  // namespace
}  // namespace kestrune::ui
