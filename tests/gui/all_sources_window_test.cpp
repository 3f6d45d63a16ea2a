// 全部书源 in the real window (offscreen): every source searched at once, the
// 书源 column only then, the same book from several sources one row (a
// mirror of 知轩藏书 read from a user's folder lists every one of its books
// again), a refused source and a slow one that hold no other, a newer search
// that leaves no late row, and details and 下载 from a merged row.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "gui/qt_controls.h"
#include "http/test_servers.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/delaying_proxy.h"
#include "sources/engine.h"
#include "sources/site_descriptor.h"
#include "stand_in.h"
#include "support/opened_window.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::gui {
namespace {

namespace fs = std::filesystem;
using namespace text::literals;

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

class AllSourcesWindow : public ::testing::Test, protected testing::OpenedWindow {
protected:
    static void SetUpTestSuite() {
        sites_ = testing::startStandInSites();
        testing::pointRootsAt(*sites_);
        // 听涛书库 (3) and 知轩镜像 (4): 知轩藏书's descriptor under another
        // id, name and root, a plain proxy in front of 知轩藏书's site (its
        // pages then link to the proxy: each book has an address of each).
        folder_ = std::make_unique<testing::TemporaryDirectory>();
        mirrorSite_ = std::make_unique<testing::DelayingProxy>(sites_->root("source0"));
        std::string mirror(sources::builtinSiteFiles().at(0).text);
        mirror.replace(mirror.find("id = \"source0\""), 14, "id = \"mirror0\"");
        const std::string name = "name = \"知轩藏书\"";
        mirror.replace(mirror.find(name), name.size(), "name = \"知轩镜像\"");
        mirror.replace(mirror.find("root = \"source0\""), 16, "root = \"mirror0\"");
        mirror.insert(mirror.find("[[categories]]"), "[roots]\nmirror0 = \"" + mirrorSite_->root() + "\"\n\n");
        std::ofstream(folder_->path / "zhixuan-mirror.toml", std::ios::binary) << mirror;
        fs::copy_file(fs::path(KESTRUNE_EXAMPLE_SITES) / "tingtao.toml", folder_->path / "tingtao.toml");
        const std::optional<std::string> fault = sources::loadUserSites(folder_->path.string());
        ASSERT_FALSE(fault.has_value()) << *fault;
        sources::setNamedSiteRoot("source3", sites_->root("source3"));
    }
    static void TearDownTestSuite() {
        sources::useBuiltinSites();
        testing::pointRootsAt(*sites_);
        sites_.reset();
        folder_.reset();
        mirrorSite_.reset();
    }

    AllSourcesWindow() : OpenedWindow(handlingPendingEvents()) {}
    ~AllSourcesWindow() override {
        // Every root as the suite set it.
        testing::pointRootsAt(*sites_);
    }

    QTreeWidget* list() { return find<QTreeWidget>("超级列表框1"); }
    QString status() { return find<QLineEdit>("编辑框_搜索显示框")->text(); }
    // Searches every source for keyword; the search runs on the window
    // thread, so it has ended when the click returns.
    void searchAll(const char* keyword) {
        pick("组合框_小说书源", 5);
        find<QLineEdit>("编辑框_搜索")->setText(q(keyword));
        find<QPushButton>("搜索按钮")->click();
    }
    // The row whose title is title (-1: none).
    int rowTitled(const std::string& titleGbk) {
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (list()->topLevelItem(i)->text(1) == toQString(titleGbk)) return i;
        return -1;
    }

    static inline std::unique_ptr<sites::StandInSites> sites_;
    static inline std::unique_ptr<testing::TemporaryDirectory> folder_;
    static inline std::unique_ptr<testing::DelayingProxy> mirrorSite_;
};

TEST_F(AllSourcesWindow, EverySourceOneRowABookWithItsSources) {
    auto* box = find<QComboBox>("组合框_小说书源");
    ASSERT_EQ(box->count(), 6);
    EXPECT_EQ(box->itemText(5), q("全部书源"));
    EXPECT_EQ(list()->columnCount(), 8);
    searchAll("晚舟");
    EXPECT_EQ(list()->columnCount(), 9);
    EXPECT_EQ(list()->headerItem()->text(8), q("书源"));
    EXPECT_FALSE(list()->isColumnHidden(8));

    // 晚舟 is an author on every site; 知轩藏书's books come from its mirror
    // too and show once.
    const sites::Catalogue& c = sites::Catalogue::get();
    std::set<std::string> books;
    for (int site = 0; site < 4; ++site)
        for (const sites::Book* b : c.expectedRows(site, u8"晚舟"_gbk, 0)) books.insert(b->title + '\0' + b->author);
    EXPECT_EQ(list()->topLevelItemCount(), static_cast<int>(books.size()));
    struct Case {
        int site;
        const char* sources;
    };
    for (const Case& k : {Case{0, "知轩藏书、知轩镜像"}, Case{1, "奇书网"}, Case{2, "久久小说"}, Case{3, "听涛书库"}}) {
        SCOPED_TRACE(k.site);
        const int row = rowTitled(c.expectedRows(k.site, u8"晚舟"_gbk, 0).front()->title);
        ASSERT_GE(row, 0);
        EXPECT_EQ(list()->topLevelItem(row)->text(8), q(k.sources));
    }
    EXPECT_TRUE(status().startsWith(q("搜索完成！耗时 "))) << status().toStdString();
    EXPECT_TRUE(status().endsWith(q(" 秒 知轩藏书 53 本、奇书网 50 本、久久小说 41 本、听涛书库 8 本、知轩镜像 53 本")))
        << status().toStdString();
    EXPECT_EQ(list()->currentItem(), list()->topLevelItem(0));

    // One source again: the column goes with the rows.
    pick("组合框_小说书源", 0);
    EXPECT_EQ(list()->columnCount(), 8);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
}

TEST_F(AllSourcesWindow, ARefusedSourceAndASlowOneHoldNoOther) {
    sources::setSiteRoot(sources::SiteRoot::source1,
                         "http://127.0.0.1:" + std::to_string(http::testing::refusedPort()));
    testing::DelayingProxy slow(sites_->root("source2"), sites_->caFile());
    slow.setDelay([](const std::string&) { return 1500; });
    sources::setSiteRoot(sources::SiteRoot::source2, slow.root());
    application.context().allSourcesTimeLimit = std::chrono::milliseconds(300);

    searchAll("晚舟");
    EXPECT_TRUE(status().endsWith(
        q(" 秒 知轩藏书 53 本、奇书网 失败（连接被拒绝）、久久小说 超时（0.3 秒）、听涛书库 8 本、知轩镜像 53 本")))
        << status().toStdString();
    EXPECT_EQ(list()->topLevelItemCount(), 53 + 8);
}

// The user starts a search of one source while every source is searched:
// the list holds that search's rows alone, and no row of the first comes
// after.
TEST_F(AllSourcesWindow, ANewerSearchLeavesNoLateRow) {
    testing::DelayingProxy slow(sites_->root("source2"), sites_->caFile());
    slow.setDelay([](const std::string&) { return 800; });
    sources::setSiteRoot(sources::SiteRoot::source2, slow.root());
    bool typed = false;
    QTimer::singleShot(0, &window, [&] {
        typed = true;
        pick("组合框_小说书源", 0);
        find<QLineEdit>("编辑框_搜索")->setText(q("青铜"));
        find<QPushButton>("搜索按钮")->click();
    });
    searchAll("晚舟");
    ASSERT_TRUE(typed);
    // Long enough for the slow source's answer to have come.
    QTest::qWait(1200);
    EXPECT_EQ(list()->columnCount(), 8);
    const auto expected = sites::Catalogue::get().expectedRows(0, u8"青铜"_gbk, 0);
    ASSERT_EQ(list()->topLevelItemCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < list()->topLevelItemCount(); ++i)
        EXPECT_EQ(list()->topLevelItem(i)->text(1), toQString(expected[static_cast<std::size_t>(i)]->title)) << i;
    EXPECT_TRUE(status().endsWith(q(" 秒      已找到 4个符合你搜索的结果"))) << status().toStdString();
}

// Another source picked while every source is searched: the list is that
// source's (empty, no 书源 column) and the search adds nothing to it.
TEST_F(AllSourcesWindow, PickingASourceMeanwhileEndsIt) {
    testing::DelayingProxy slow(sites_->root("source2"), sites_->caFile());
    slow.setDelay([](const std::string&) { return 800; });
    sources::setSiteRoot(sources::SiteRoot::source2, slow.root());
    bool picked = false;
    QTimer::singleShot(0, &window, [&] {
        picked = true;
        pick("组合框_小说书源", 1);
    });
    searchAll("晚舟");
    ASSERT_TRUE(picked);
    QTest::qWait(1200);
    EXPECT_EQ(list()->columnCount(), 8);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_EQ(status(), "");
}

TEST_F(AllSourcesWindow, DetailsAndDownloadFromAMergedRow) {
    searchAll("青铜");
    const sites::Book& book = *sites::Catalogue::get().expectedRows(0, u8"青铜"_gbk, 0).front();
    const int row = rowTitled(book.title);
    ASSERT_GE(row, 0);
    EXPECT_EQ(list()->topLevelItem(row)->text(8), q("知轩藏书、知轩镜像"));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualItemRect(list()->topLevelItem(row)).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return application.tasks().runningTasks() == 0 &&
                   find<QLineEdit>("编辑框_小说书名")->text() == toQString(book.title);
        },
        10000));
    EXPECT_EQ(find<QLineEdit>("编辑框_作者")->text(), toQString(book.author));
    EXPECT_EQ(find<QPlainTextEdit>("编辑框_简介")->toPlainText(), toQString(book.introduction));

    // 下载 resolves the file at the row's first source, as 知轩藏书 alone would.
    sources::ResultRow cells;
    for (int column = 0; column < 8; ++column)
        cells[static_cast<std::size_t>(column)] = fromQString(list()->topLevelItem(row)->text(column));
    const std::optional<sources::DownloadTarget> expected =
        sources::resolveFile(testing::testSession(), {0, cells[1], cells[7], std::nullopt}, {});
    ASSERT_TRUE(expected.has_value());
    find<QPushButton>("按钮_下载")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.downloadWindow() != nullptr; }, 10000));
    auto* w = dynamic_cast<QWidget*>(desktop.downloadWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->findChild<QLineEdit*>(q("编辑框_下载地址"))->text(), toQString(expected->address));
    EXPECT_TRUE(toQString(expected->address).startsWith(QString::fromStdString(sites_->root("source0"))));
    w->close();
    QCoreApplication::processEvents();

    // The row's menu offers the other source; picked, the row is that
    // source's book: its details again, 下载 from its site.
    QStringList offered;
    QTimer::singleShot(0, &window, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* action : menu->actions()) offered << action->text();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint at = list()->visualItemRect(list()->topLevelItem(row)).center();
    emit list()->customContextMenuRequested(at);
    EXPECT_EQ(offered, QStringList{q("改用 知轩镜像")});
    EXPECT_EQ(list()->topLevelItem(row)->text(6).toStdString().rfind(mirrorSite_->root(), 0), 0u)
        << list()->topLevelItem(row)->text(6).toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return application.tasks().runningTasks() == 0 &&
                   find<QLineEdit>("编辑框_小说书名")->text() == toQString(book.title);
        },
        10000));
    find<QPushButton>("按钮_下载")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.downloadWindow() != nullptr; }, 10000));
    auto* again = dynamic_cast<QWidget*>(desktop.downloadWindow());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->findChild<QLineEdit*>(q("编辑框_下载地址"))
                    ->text()
                    .startsWith(QString::fromStdString(mirrorSite_->root())))
        << again->findChild<QLineEdit*>(q("编辑框_下载地址"))->text().toStdString();
    again->close();
}

}  // namespace
}  // namespace kestrune::gui
