// The source check from the window (offscreen), on stand-in sites started by
// the test: the link below 检查更新 runs the check off the window thread and
// shows its report in a dialog.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "gui/source_check_dialog.h"
#include "http/test_servers.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "ui/main_layout.h"

namespace kestrune::gui {
namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// The steps each source's report holds, as the report words them (奇书网
// builds its download link from the book's number: no page, no pattern).
struct SourceSteps {
    const char* source;
    std::vector<const char*> steps;
};
const SourceSteps kSourceSteps[] = {
    {"知轩藏书", {"分类列表", "书籍详情", "封面", "下载链接", "下载文件", "搜索"}},
    {"奇书网", {"分类列表", "书籍详情", "封面", "下载文件", "搜索"}},
    {"久久小说", {"分类列表", "书籍详情", "封面", "下载链接", "下载文件", "搜索"}},
};
using Column = SourceCheckDialog::Column;

// Points a root elsewhere for the life of the scope.
class RootPointed {
public:
    RootPointed(sources::SiteRoot root, const std::string& url) : root_(root), before_(sources::siteRoot(root)) {
        sources::setSiteRoot(root, url);
    }
    ~RootPointed() { sources::setSiteRoot(root_, before_); }
    RootPointed(const RootPointed&) = delete;
    RootPointed& operator=(const RootPointed&) = delete;

private:
    sources::SiteRoot root_;
    std::string before_;
};

class SourceCheckWindow : public testing::StandInSuite<testing::Roots::pointed> {
protected:
    SourceCheckWindow() {
        desktop.setProcessEnder([](int) {});
        desktop.setShellLauncher([](const std::string&) {});
        window.setSession(testing::testSession());
        app::setInitialContent(window);
        window.raiseEvent({ui::MainEventKind::windowCreated});
        window.show();
    }
    ~SourceCheckWindow() override {
        // A check still running must end before the sites and roots change.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window.sourceCheckRunning(); }, 60000));
    }

    QLabel* link() { return window.findChild<QLabel*>(q(MainWindow::kSourceCheckLinkName)); }
    void press() { QTest::mouseClick(link(), Qt::LeftButton, {}, QPoint(10, 8)); }
    SourceCheckDialog* dialog() { return window.findChild<SourceCheckDialog*>(q("书源检查")); }
    bool dialogShown() {
        SourceCheckDialog* shown = dialog();
        return shown != nullptr && shown->isVisible();
    }
    QString verdict() { return dialog()->findChild<QLabel*>(q("检查结论"))->text(); }
    QTreeWidget* table() { return dialog()->findChild<QTreeWidget*>(q("检查报告")); }
    // The report's rows of a source's step.
    std::vector<QTreeWidgetItem*> rows(const char* source, const char* step) {
        std::vector<QTreeWidgetItem*> found;
        for (int i = 0; i < table()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = table()->topLevelItem(i);
            if (row->text(Column::source) == q(source) && row->text(Column::step) == q(step)) found.push_back(row);
        }
        return found;
    }

    static app::ApplicationOptions inTestSession() {
        app::ApplicationOptions options;
        options.session = &testing::testSession();
        return options;
    }

    MainWindow window;
    QtDesktop desktop{&window};
    app::Application application{window, desktop, inTestSession()};
};

// The link sits beside 检查更新 in room the layout leaves free: no control of
// the layout table overlaps it, and the table's places are untouched.
TEST_F(SourceCheckWindow, LinkBelowTheUpdateLinkOverlapsNothing) {
    QLabel* shownLink = link();
    ASSERT_NE(shownLink, nullptr);
    EXPECT_EQ(shownLink->text(), q("检查书源"));
    EXPECT_TRUE(shownLink->isVisible());
    const QRect place = shownLink->geometry();
    EXPECT_TRUE(window.rect().contains(place)) << place.x() << "," << place.y();
    for (const ui::ControlLayout& layout : ui::kMainWindowLayout) {
        if (layout.kind == ui::ControlKind::timer) continue;
        SCOPED_TRACE(layout.name);
        QWidget* control = window.findChild<QWidget*>(q(layout.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), QRect(layout.left, layout.top, layout.width, layout.height));
        EXPECT_FALSE(control->geometry().intersects(place));
    }
    const QRect update = window.findChild<QWidget*>(q("超级链接框1"))->geometry();
    EXPECT_EQ(place.left(), update.left()) << "in the column of 检查更新";
    EXPECT_GT(place.top(), update.bottom());
}

TEST_F(SourceCheckWindow, StandInsAllOk) {
    press();
    // The press returns at once: the check runs on, off the window thread.
    EXPECT_TRUE(window.sourceCheckRunning());
    EXPECT_EQ(link()->text(), q("正在检查…"));
    EXPECT_FALSE(dialogShown());
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogShown(); }, 60000));

    EXPECT_FALSE(window.sourceCheckRunning());
    EXPECT_EQ(link()->text(), q("检查书源"));
    SourceCheckDialog* shown = dialog();
    EXPECT_EQ(shown->windowTitle(), q("书源检查"));
    EXPECT_FALSE(shown->isModal()) << "the window goes on working beside the report";

    QTreeWidget* report = table();
    ASSERT_NE(report, nullptr);
    QStringList headers;
    for (int i = 0; i < report->columnCount(); ++i) headers << report->headerItem()->text(i);
    EXPECT_EQ(headers,
              (QStringList{q("书源"), q("步骤"), q("检查内容"), q("结果"), q("原因"), q("规则位置"), q("地址")}));
    const int steps = report->topLevelItemCount();
    ASSERT_GT(steps, 0);
    EXPECT_EQ(verdict(), q("全部 %1 项检查正常。").arg(steps));
    for (int i = 0; i < steps; ++i) {
        const QTreeWidgetItem* row = report->topLevelItem(i);
        SCOPED_TRACE(row->text(Column::step).toStdString());
        EXPECT_TRUE(row->text(Column::outcome).startsWith(q("正常（"))) << row->text(Column::outcome).toStdString();
        EXPECT_EQ(row->text(Column::reason), "");
        EXPECT_TRUE(row->text(Column::address).startsWith("http")) << row->text(Column::address).toStdString();
    }
    for (const auto& [source, sourceSteps] : kSourceSteps)
        for (const char* step : sourceSteps) EXPECT_FALSE(rows(source, step).empty()) << source << " " << step;
    // What each step looked for, in words; where its pattern is written as a
    // detail, the pattern's name in its tooltip.
    const std::vector<QTreeWidgetItem*> listing = rows("知轩藏书", "分类列表");
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0]->text(Column::lookedFor), q("页数"));
    EXPECT_EQ(listing[1]->text(Column::lookedFor), q("书目"));
    EXPECT_EQ(listing[1]->text(Column::outcome), q("正常（10 处）"));
    EXPECT_TRUE(listing[1]->text(Column::pattern).endsWith(q("source0.toml: listing.entry.pattern")))
        << listing[1]->text(Column::pattern).toStdString();
    EXPECT_EQ(listing[1]->toolTip(Column::pattern), q("listingPattern"));
    const std::vector<QTreeWidgetItem*> update = rows("程序更新", "更新页");
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]->text(Column::lookedFor), q("版本号"));

    // Close: the dialog goes.
    QPointer<SourceCheckDialog> watched(shown);
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000));
}

TEST_F(SourceCheckWindow, RefusedSourceFailsOthersOk) {
    const RootPointed refused(sources::SiteRoot::source0,
                              "http://127.0.0.1:" + std::to_string(http::testing::refusedPort()));
    press();
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogShown(); }, 60000));

    // Two listing steps failed, the five that needed a book skipped.
    EXPECT_EQ(verdict(),
              q("%1 项检查中 7 项不正常：2 项失败，0 项未匹配，5 项跳过。").arg(table()->topLevelItemCount()));
    for (const QTreeWidgetItem* listing : rows("知轩藏书", "分类列表")) {
        EXPECT_EQ(listing->text(Column::outcome), q("失败"));
        EXPECT_EQ(listing->text(Column::reason), q("连接被拒绝"));
        EXPECT_EQ(listing->toolTip(Column::reason), q("原文：connection refused"));
    }
    for (const QTreeWidgetItem* cover : rows("知轩藏书", "封面")) {
        EXPECT_EQ(cover->text(Column::outcome), q("跳过"));
        EXPECT_EQ(cover->text(Column::reason), q("没有列出任何书籍"));
        EXPECT_EQ(cover->toolTip(Column::reason), q("原文：no book listed"));
    }
    for (const auto& [source, steps] : kSourceSteps) {
        if (std::string_view(source) == "知轩藏书") continue;
        for (const char* step : steps)
            for (const QTreeWidgetItem* other : rows(source, step))
                EXPECT_TRUE(other->text(Column::outcome).startsWith(q("正常（"))) << source << " " << step;
    }
}

// A site whose markup changed: the pattern that found nothing reads 未匹配,
// what needed its result 跳过 with the reason in words.
TEST_F(SourceCheckWindow, ChangedMarkupReadsNotMatchedAndSkipped) {
    ASSERT_TRUE(sites_->setChangedLayoutParts({"source0.cover"}));
    struct Restore {
        sites::StandInSites& sites;
        ~Restore() { sites.setChangedLayoutParts({}); }
    } restore{*sites_};
    press();
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogShown(); }, 60000));

    EXPECT_TRUE(verdict().contains(q("2 项不正常：0 项失败，1 项未匹配，1 项跳过"))) << verdict().toStdString();
    const std::vector<QTreeWidgetItem*> details = rows("知轩藏书", "书籍详情");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0]->text(Column::outcome), q("未匹配"));
    EXPECT_EQ(details[0]->text(Column::lookedFor), q("封面地址"));
    const std::vector<QTreeWidgetItem*> cover = rows("知轩藏书", "封面");
    ASSERT_EQ(cover.size(), 1u);
    EXPECT_EQ(cover[0]->text(Column::outcome), q("跳过"));
    EXPECT_EQ(cover[0]->text(Column::reason), q("书籍页面上没有封面地址"));
}

// While the check waits on a site the window keeps handling events, and a
// second press changes nothing; the report shows once the site answers.
TEST_F(SourceCheckWindow, WindowLiveWhileCheckingSecondPressIgnored) {
    std::atomic<bool> release{false};
    http::testing::RawServer held([&release](const std::string&) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return http::testing::Reply{http::testing::httpResponse("503 Service Unavailable", {}, "")};
    });
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseOnExit{release};
    const RootPointed update(sources::SiteRoot::update, held.url(""));

    press();
    // The update page comes last: once it is asked for, every source is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.requests().size() == 1; }, 60000));
    bool served = false;
    QTimer::singleShot(0, &window, [&served] { served = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return served; }, 5000)) << "the window thread handles events";
    EXPECT_TRUE(window.sourceCheckRunning());
    EXPECT_FALSE(dialogShown());

    const std::size_t asked = sites_->requestLog().size();
    press();
    QTest::qWait(300);
    EXPECT_EQ(sites_->requestLog().size(), asked) << "a second check started";
    EXPECT_EQ(link()->text(), q("正在检查…"));

    release = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogShown(); }, 60000));
    EXPECT_EQ(held.requests().size(), 1u);
    EXPECT_TRUE(verdict().contains(q("1 项不正常：1 项失败"))) << verdict().toStdString();
    const std::vector<QTreeWidgetItem*> updateRows = rows("程序更新", "更新页");
    ASSERT_EQ(updateRows.size(), 1u);
    EXPECT_EQ(updateRows[0]->text(Column::outcome), q("失败"));
    EXPECT_EQ(updateRows[0]->text(Column::reason), q("服务器回应 HTTP 503（服务暂不可用）"));
    EXPECT_EQ(updateRows[0]->toolTip(Column::reason), q("原文：HTTP 503"));
}

}  // namespace
}  // namespace kestrune::gui
