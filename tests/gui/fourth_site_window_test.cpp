// The fourth source in the real window (offscreen): the example descriptor
// (data/examples/sites/tingtao.toml) read as a user's own folder adds the
// 听涛书库 stand-in to the source box, and it searches, browses, shows a
// book and resolves its file there like the built-in sources.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/download_window.h"
#include "gui/main_window.h"
#include "gui/qt_controls.h"
#include "gui/qt_desktop.h"
#include "sites/catalogue.h"
#include "sites/images.h"
#include "sites/stand_in_sites.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "support/opened_window.h"
#include "text/gbk.h"

namespace kestrune::gui {
namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

class FourthSiteWindow : public ::testing::Test, protected testing::OpenedWindow {
protected:
    static void SetUpTestSuite() {
        sites_ = testing::startStandInSites();
        testing::pointRootsAt(*sites_);
        // A returned string is the loader's fault message, and the assertion prints it; an empty
        // optional means the descriptors loaded.
        const std::optional<std::string> fault = sources::loadUserSites(KESTRUNE_EXAMPLE_SITES);
        ASSERT_FALSE(fault.has_value()) << *fault;
        sources::setNamedSiteRoot("source3", sites_->root("source3"));
    }
    static void TearDownTestSuite() {
        // Back to the built-in sources alone for the window tests that follow.
        sources::useBuiltinSites();
        // The servers are freed only after the sources are back to the built-in set.
        sites_.reset();
    }

    FourthSiteWindow() : OpenedWindow(handlingPendingEvents()) {}

    // Keeps the catalogue's order, so it compares directly with the list's titles().
    static QStringList titlesOf(const std::vector<const sites::Book*>& books) {
        QStringList out;
        for (const sites::Book* book : books) out << toQString(book->title);
        return out;
    }
    // Polls for up to 10 s and returns false on timeout; requiring zero running tasks as well
    // keeps a match seen while a load is still going from passing early.
    bool settledOn(const QStringList& expected) {
        return QTest::qWaitFor([&] { return application.tasks().runningTasks() == 0 && titles() == expected; }, 10000);
    }

    // Static inline, so it lives from SetUpTestSuite to TearDownTestSuite and is shared by every
    // test.
    static inline std::unique_ptr<sites::StandInSites> sites_;
};

TEST_F(FourthSiteWindow, TheSourceBoxHasTheFourthSiteAndItsCategories) {
    auto* sources = find<QComboBox>("组合框_小说书源");
    // The three built-in sources come first, then the descriptor's site at index 3, then 全部书源
    // last.
    ASSERT_EQ(sources->count(), 5) << "the four and 全部书源";
    EXPECT_EQ(sources->itemText(3), q("听涛书库"));
    EXPECT_EQ(sources->itemText(4), q("全部书源"));
    pick("组合框_小说书源", 3);
    auto* categories = find<QComboBox>("组合框_小说类别");
    ASSERT_EQ(categories->count(), 4);
    EXPECT_EQ(categories->itemText(0), q("古风仙侠"));
    EXPECT_EQ(categories->itemText(3), q("轻小说"));
}

TEST_F(FourthSiteWindow, SearchListsEveryResultPage) {
    pick("组合框_小说书源", 3);
    find<QLineEdit>("编辑框_搜索")->setText(q("潮声"));
    find<QPushButton>("搜索按钮")->click();
    // Source 3's catalogue holds 13 matches for 潮声, and settledOn requires all of them in the
    // list.
    const auto expected = sites::Catalogue::get().expectedRows(3, text::gbkFromUtf8("潮声"), 0);
    ASSERT_EQ(expected.size(), 13u);
    ASSERT_TRUE(settledOn(titlesOf(expected))) << titles().join(",").toStdString();
    EXPECT_TRUE(find<QLineEdit>("编辑框_搜索显示框")->text().endsWith(q(" 秒      已找到 13个符合你搜索的结果")))
        << find<QLineEdit>("编辑框_搜索显示框")->text().toStdString();
}

TEST_F(FourthSiteWindow, ABrowsedRowShowsItsBookAndResolvesItsFile) {
    pick("组合框_小说书源", 3);
    pick("组合框_小说类别", 0);  // 古风仙侠: 57 books, 6 pages
    const sites::Catalogue& c = sites::Catalogue::get();
    ASSERT_TRUE(settledOn(titlesOf(c.categoryPage(3, 0, 1))));
    EXPECT_EQ(find<QComboBox>("组合框_获取页码")->count(), 6);
    // 后一页 loads page 2 of the same category.
    find<QPushButton>("后一页")->click();
    ASSERT_TRUE(settledOn(titlesOf(c.categoryPage(3, 0, 2))));

    // Row 0 of page 1: 听涛夜话, a JPEG cover and a RAR archive.
    pick("组合框_小说类别", 0);
    // Picking the category again returns to page 1, whose row 0 is book 4001.
    ASSERT_TRUE(settledOn(titlesOf(c.categoryPage(3, 0, 1))));
    const sites::Book& book = *c.findBook(3, 4001);
    auto* tree = find<QTreeWidget>("超级列表框1");
    // A real click at the row's centre, so the list raises its row event as it does for a user.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
    // The title and the cover come with the book's details, so the wait covers both.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return application.tasks().runningTasks() == 0 &&
                   find<QLineEdit>("编辑框_小说书名")->text() == toQString(book.title) &&
                   !find<QLabel>("图片框1")->pixmap().isNull();
        },
        10000));
    EXPECT_EQ(find<QLineEdit>("编辑框_作者")->text(), toQString(book.author));
    EXPECT_EQ(find<QPlainTextEdit>("编辑框_简介")->toPlainText(), toQString(book.introduction));
    // The pixmap's size must match the catalogue's cover size for id 4001.
    EXPECT_EQ(find<QLabel>("图片框1")->pixmap().size(), QSize(sites::coverWidth(book.id), sites::coverHeight(book.id)));

    // 下载 fetches the file list and opens the download window on the link.
    find<QPushButton>("按钮_下载")->click();
    // The window opens only after the file list has been fetched, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.downloadWindow() != nullptr; }, 10000));
    auto* w = dynamic_cast<QWidget*>(desktop.downloadWindow());
    ASSERT_NE(w, nullptr);
    // The expected link is source3's root, then "/dl/4001/", then the title with ".rar".
    EXPECT_EQ(w->findChild<QLineEdit*>(q("编辑框_下载地址"))->text(),
              QString::fromStdString(sites_->root("source3") + "/dl/4001/") + toQString(book.title) + q(".rar"));
    w->close();
}

}  // namespace
}  // namespace kestrune::gui
