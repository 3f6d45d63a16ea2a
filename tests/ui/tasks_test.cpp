#include "ui/tasks.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "ui/memory_controls.h"

namespace kestrune::ui {
namespace {

// The fault this guards: an older listing still appending rows after a newer
// one cleared the list, so the list shows two listings interleaved.
TEST(TaskLanesTest, SupersededTaskMakesNoFurtherControlChange) {
    MemoryControls controls;
    ListView& list = controls.超级列表框1();
    TaskLanes tasks;
    std::latch olderStarted(1), newerDone(1);
    std::promise<bool> olderSawSuperseded;
    std::promise<bool> olderAbort;

    tasks.startBackgroundTask(Lane::listing, [&](const TaskToken& token) {
        list.setCell(list.appendRow(), 1, "old 1");
        olderStarted.count_down();
        newerDone.wait();
        olderSawSuperseded.set_value(token.superseded());
        olderAbort.set_value(token.abortPredicate()());
        // Not looking at the token: the controls refuse every change.
        const int row = list.appendRow();
        list.setCell(row, 1, "old 2");
        list.setCell(0, 1, "old overwrite");
        list.selectRow(0);
        controls.编辑框_搜索显示框().setText("old status");
        list.deleteAllRows();
    });
    olderStarted.wait();
    tasks.startBackgroundTask(Lane::listing, [&](const TaskToken&) {
        list.deleteAllRows();
        list.setCell(list.appendRow(), 1, "new 1");
        newerDone.count_down();
    });
    tasks.waitForAll();

    EXPECT_TRUE(olderSawSuperseded.get_future().get());
    EXPECT_TRUE(olderAbort.get_future().get());
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.cell(0, 1), "new 1");
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(controls.编辑框_搜索显示框().text(), "");
}

TEST(TaskLanesTest, LanesAreIndependentAndHandlersTakeALaneOver) {
    TaskLanes tasks;
    std::latch release(1);
    std::promise<bool> listingSuperseded, detailSuperseded;
    std::latch bothStarted(2);
    tasks.startBackgroundTask(Lane::listing, [&](const TaskToken& t) {
        bothStarted.count_down();
        release.wait();
        listingSuperseded.set_value(t.superseded());
    });
    tasks.startBackgroundTask(Lane::detail, [&](const TaskToken& t) {
        bothStarted.count_down();
        release.wait();
        detailSuperseded.set_value(t.superseded());
    });
    bothStarted.wait();
    EXPECT_EQ(tasks.runningTasks(), 2);
    // A window handler (a search) takes the listing lane; the detail task is
    // left alone.
    const TaskToken before = tasks.claim(Lane::listing);
    const TaskToken after = tasks.claim(Lane::listing);
    EXPECT_TRUE(before.superseded());
    EXPECT_FALSE(after.superseded());
    release.count_down();
    tasks.waitForAll();
    EXPECT_TRUE(listingSuperseded.get_future().get());
    EXPECT_FALSE(detailSuperseded.get_future().get());
    EXPECT_EQ(tasks.runningTasks(), 0);
}

TEST(TaskLanesTest, OnlyTasksAreGated) {
    EXPECT_EQ(currentTask(), nullptr);
    EXPECT_TRUE(mayChangeControls());
    TaskLanes tasks;
    std::promise<const TaskToken*> seen;
    tasks.startBackgroundTask(Lane::detail,
                              [&](const TaskToken& t) { seen.set_value(currentTask() == &t ? &t : nullptr); });
    EXPECT_NE(seen.get_future().get(), nullptr);
    tasks.waitForAll();
}

// A search running in place pumps messages; an event handled inside starts a
// second search. The first one's changes are refused from then on, also after
// the nested one has ended, and an event handler is never refused.
TEST(TaskLanesTest, NestedScopeSupersedesTheOneItInterrupted) {
    MemoryControls controls;
    ListView& list = controls.超级列表框1();
    TaskLanes tasks;
    {
        LaneScope first(tasks, Lane::listing);
        EXPECT_EQ(currentTask(), &first.token());
        list.setCell(list.appendRow(), 1, "first");
        {
            EventScope handler;
            EXPECT_EQ(currentTask(), nullptr);
            LaneScope second(tasks, Lane::listing);
            EXPECT_TRUE(first.superseded());
            list.deleteAllRows();
            list.setCell(list.appendRow(), 1, "second");
        }
        EXPECT_EQ(currentTask(), &first.token());
        EXPECT_FALSE(mayChangeControls());
        list.setCell(list.appendRow(), 1, "first again");
        {
            EventScope handler;
            EXPECT_TRUE(mayChangeControls());
        }
    }
    EXPECT_EQ(currentTask(), nullptr);
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.cell(0, 1), "second");
}

}  // namespace
}  // namespace kestrune::ui
