// 书源设置 in the real window (offscreen): the dialog lists each source's site
// address, marks the built-in stand-in addresses 演示书源, refuses an address
// that is not a site's with its reason in Chinese and writes nothing, and
// stores a good one in roots.toml (a temporary home here) — no descriptor —,
// which the window then searches and its 检查 checks.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/main_window.h"
#include "gui/qt_controls.h"
#include "gui/site_settings_dialog.h"
#include "gui/source_check_dialog.h"
#include "http/test_servers.h"
#include "http/transport.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "sources/site_settings.h"
#include "stand_in.h"
#include "support/opened_window.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"
#include "ui/main_layout.h"

namespace kestrune::gui {
namespace {

namespace fs = std::filesystem;

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The roots a row of the dialog shows, with the source each belongs to.
struct ShownRoot {
    const char* root;
    sources::SiteRoot value;
};
const ShownRoot kShownRoots[] = {
    {"source0", sources::SiteRoot::source0},
    {"source1", sources::SiteRoot::source1},
    {"source1-download", sources::SiteRoot::source1Download},
    {"source2", sources::SiteRoot::source2},
};

// Each test starts from the built-in sources and roots, in a home of its own.
struct BuiltinStart {
    BuiltinStart() {
        sources::useBuiltinSites();
        sources::resetSiteRoots();
    }
    ~BuiltinStart() {
        sources::useBuiltinSites();
        sources::resetSiteRoots();
    }
};

class SiteSettingsWindow : public ::testing::Test, private BuiltinStart, protected testing::OpenedWindow {
protected:
    static void SetUpTestSuite() {
        sites_ = testing::startStandInSites();
        http::addExtraCaFile(sites_->caFile());
    }
    static void TearDownTestSuite() { sites_.reset(); }

    SiteSettingsWindow() : OpenedWindow(handlingPendingEvents()) {}
    void SetUp() override {
        // The marks these tests expect are those of the stand-in roots a
        // build has unless it is given real ones.
        for (sources::SiteRoot root : sources::kAllSiteRoots)
            if (!sources::isStandInRoot(sources::builtinSiteRoot(root)))
                GTEST_SKIP() << "built with a real root: " << sources::builtinSiteRoot(root);
    }
    ~SiteSettingsWindow() override {
        if (SiteSettingsDialog* shown = dialog()) {
            EXPECT_TRUE(QTest::qWaitFor([shown] { return !shown->checkRunning(); }, 60000));
        }
    }

    SiteSettingsDialog* dialog() { return window.findChild<SiteSettingsDialog*>(q("书源设置")); }
    // Opens the dialog as the user does, from the link.
    SiteSettingsDialog* open() {
        QTest::mouseClick(find<QLabel>(kSiteSettingsLinkName), Qt::LeftButton, {}, QPoint(10, 8));
        SiteSettingsDialog* shown = dialog();
        EXPECT_TRUE(shown != nullptr && shown->isVisible());
        return shown;
    }
    template <class T>
    T* in(SiteSettingsDialog* shown, const QString& name) {
        T* widget = shown->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit* address(SiteSettingsDialog* shown, const char* root) {
        return in<QLineEdit>(shown, q("地址_") + q(root));
    }
    bool markedStandIn(SiteSettingsDialog* shown, const char* root) {
        return in<QLabel>(shown, q("演示_") + q(root))->isVisible();
    }
    QString message(SiteSettingsDialog* shown) { return in<QLabel>(shown, q("设置消息"))->text(); }
    QLabel* notice() { return find<QLabel>(kStandInNoticeName); }
    fs::path userSites() const { return home_.path() / ".config/kestrune/sites"; }
    fs::path rootsFile() const { return home_.path() / ".config/kestrune/roots.toml"; }

    testing::TemporaryHomeDirectory home_;
    static inline std::unique_ptr<sites::StandInSites> sites_;
};

// The link and the notice sit in the strip below the controls, beside
// 检查书源, and cover none of them.
TEST_F(SiteSettingsWindow, LinkAndNoticeBesideTheCheckLinkOverlapNothing) {
    auto* link = find<QLabel>(kSiteSettingsLinkName);
    EXPECT_EQ(link->text(), q("书源设置"));
    const QRect check = find<QLabel>(MainWindow::kSourceCheckLinkName)->geometry();
    for (QWidget* added : {static_cast<QWidget*>(link), static_cast<QWidget*>(notice())}) {
        SCOPED_TRACE(added->objectName().toStdString());
        EXPECT_TRUE(added->isVisible());
        EXPECT_TRUE(window.rect().contains(added->geometry()));
        EXPECT_FALSE(added->geometry().intersects(check));
        EXPECT_EQ(added->geometry().top(), check.top()) << "in the row of 检查书源";
        for (const ui::ControlLayout& layout : ui::kMainWindowLayout) {
            if (layout.kind == ui::ControlKind::timer) continue;
            EXPECT_FALSE(added->geometry().intersects(QRect(layout.left, layout.top, layout.width, layout.height)))
                << layout.name;
        }
    }
    EXPECT_FALSE(link->geometry().intersects(notice()->geometry()));
}

TEST_F(SiteSettingsWindow, ListsEverySourcesAddressMarkedAsAStandIn) {
    // At start the window says that every source is a stand-in.
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->text(), q("演示书源：知轩藏书、奇书网、久久小说"));

    SiteSettingsDialog* shown = open();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isModal()) << "the window goes on working beside it";
    for (const ShownRoot& row : kShownRoots) {
        SCOPED_TRACE(row.root);
        EXPECT_EQ(address(shown, row.root)->text().toStdString(), sources::builtinSiteRoot(row.value));
        EXPECT_TRUE(markedStandIn(shown, row.root));
    }
    for (const char* id : {"source0", "source1", "source2"}) {
        in<QPushButton>(shown, q("检查_") + q(id));
        in<QLabel>(shown, q("检查结果_") + q(id));
    }
    // A second press shows the same dialog.
    EXPECT_EQ(open(), shown);
}

// A check that finds faults says so at length ("…0 项未匹配…") with its
// 详情 link after it: at the size the dialog opens at, the whole text fits
// its label and the label lies within the dialog.
TEST_F(SiteSettingsWindow, ACheckResultShowsWholeAtTheDefaultSize) {
    sources::setSiteRoot(sources::SiteRoot::source1,
                         "http://127.0.0.1:" + std::to_string(http::testing::refusedPort()));
    SiteSettingsDialog* shown = open();
    ASSERT_NE(shown, nullptr);
    const QSize opened = shown->size();
    in<QPushButton>(shown, q("检查_source1"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->checkRunning(); }, 60000));
    QCoreApplication::processEvents();

    auto* result = in<QLabel>(shown, q("检查结果_source1"));
    QString plain = result->text();
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    EXPECT_TRUE(plain.contains(q("项不正常："))) << plain.toStdString();
    EXPECT_TRUE(plain.endsWith(q(" 详情"))) << plain.toStdString();
    EXPECT_EQ(shown->size(), opened);
    EXPECT_TRUE(result->isVisible());
    EXPECT_LE(QFontMetrics(result->font()).horizontalAdvance(plain), result->contentsRect().width())
        << plain.toStdString();
    EXPECT_TRUE(shown->rect().contains(result->geometry()));
}

// An address that is not a site's is refused with the reason, in Chinese in
// the dialog; nothing is written and the window keeps its address.
TEST_F(SiteSettingsWindow, ARefusedAddressSaysWhyAndWritesNothing) {
    struct Case {
        const char* address;
        const char* shown;
        const char* words;
    };
    const Case cases[] = {
        {"ftp://example.org", "ftp://example.org", "不是 http 或 https 网址"},
        {"http://example.org:99999", "http://example.org:99999", "的端口不是 1 到 65535 之间的数字"},
        {"http://example.org/it's", "http://example.org/it's", "含有引号或反斜杠"},
        {"http://example.org/\tx", "http://example.org/\\x09x", "含有控制字符"},
        {"https://", "https://", "缺少主机名"},
    };
    SiteSettingsDialog* shown = open();
    ASSERT_NE(shown, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        address(shown, "source0")->setText(q(c.address));
        in<QPushButton>(shown, q("保存"))->click();
        EXPECT_EQ(message(shown), q("未保存：知轩藏书的地址“%1”%2。").arg(q(c.shown), q(c.words)));
        EXPECT_FALSE(fs::exists(home_.path() / ".config")) << "something was written";
        EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source0), sources::builtinSiteRoot(sources::SiteRoot::source0));
        EXPECT_TRUE(markedStandIn(shown, "source0"));
        EXPECT_TRUE(shown->isVisible());
    }
    // One bad address among good ones: none of them is stored.
    address(shown, "source1")->setText(QString::fromStdString(sites_->root("source1")));
    address(shown, "source0")->setText(q("ftp://example.org"));
    EXPECT_FALSE(shown->save());
    EXPECT_FALSE(fs::exists(home_.path() / ".config"));
    EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source1), sources::builtinSiteRoot(sources::SiteRoot::source1));

    // A roots.toml with a fault is the user's to mend: named with its line,
    // said in Chinese, and left as it is.
    fs::create_directories(rootsFile().parent_path());
    std::ofstream(rootsFile()) << "# mine\nsource0 = ftp://example.org\n";
    address(shown, "source1")->setText(QString::fromStdString(sources::siteRoot(sources::SiteRoot::source1)));
    address(shown, "source0")->setText(QString::fromStdString(sites_->root("source0")));
    EXPECT_FALSE(shown->save());
    EXPECT_EQ(message(shown), q("未保存：知轩藏书的地址，地址文件有误，请先改正或删除那一行（%1:2: roots："
                                "这一行不是 名称 = \"网址\" 的形式）。")
                                  .arg(QString::fromStdString(rootsFile().string())));
    EXPECT_EQ(slurp(rootsFile()), "# mine\nsource0 = ftp://example.org\n");
    EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source0), sources::builtinSiteRoot(sources::SiteRoot::source0));
}

// A run that moved the addresses out of an old copy of a built-in descriptor
// says so in the dialog.
TEST_F(SiteSettingsWindow, AddressesMovedOutOfAnOldCopyAreTold) {
    sources::keepMovedRoots(
        {{"/h/.config/kestrune/sites/source0.toml", "source0", {"source0"}, "/h/.config/kestrune/roots.toml"}});
    SiteSettingsDialog* shown = open();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(message(shown), q("你的书源文件 /h/.config/kestrune/sites/source0.toml 与内置的书源只有地址不同："
                                "地址已移入 /h/.config/kestrune/roots.toml，这个文件已删除，"
                                "今后版本改进的书源规则会直接生效。"));
    EXPECT_TRUE(sources::takeMovedRoots().empty()) << "told once";
}

// A good address is stored as `sites set-root` stores it; the window then
// uses it — a search goes to it, 检查 finds the source ok — and the source is
// no longer marked as a stand-in.
TEST_F(SiteSettingsWindow, ASavedAddressIsStoredUsedAndChecked) {
    SiteSettingsDialog* shown = open();
    ASSERT_NE(shown, nullptr);
    const std::string url = sites_->root("source0");
    address(shown, "source0")->setText(QString::fromStdString(url));
    in<QPushButton>(shown, q("保存"))->click();
    EXPECT_EQ(message(shown), q("已保存：知轩藏书。窗口已改用新地址。"));

    const std::string written = slurp(rootsFile());
    EXPECT_TRUE(written.ends_with("\nsource0 = \"" + url + "\"\n")) << written;
    EXPECT_FALSE(fs::exists(userSites())) << "no descriptor is written";
    EXPECT_TRUE(sources::site(0)->builtin);
    EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source0), url);

    // The mark goes for the changed source only, in the dialog and the window.
    EXPECT_FALSE(markedStandIn(shown, "source0"));
    for (const char* other : {"source1", "source1-download", "source2"}) EXPECT_TRUE(markedStandIn(shown, other));
    EXPECT_EQ(notice()->text(), q("演示书源：奇书网、久久小说"));

    // A search in the window goes to the stored address.
    sites_->clearLog();
    find<QLineEdit>("编辑框_搜索")->setText(q("青铜"));
    find<QPushButton>("搜索按钮")->click();
    QStringList expected;
    for (const sites::Book* book : sites::Catalogue::get().expectedRows(0, text::gbkFromUtf8("青铜"), 0))
        expected << toQString(book->title);
    ASSERT_EQ(expected.size(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return application.tasks().runningTasks() == 0 && titles() == expected; }, 10000))
        << titles().join(",").toStdString();
    EXPECT_FALSE(sites_->requestLog().empty());
    for (const sites::LoggedRequest& request : sites_->requestLog()) EXPECT_EQ(request.site, "source0");

    // 检查 runs the source check for that source alone.
    sites_->clearLog();
    auto* check = in<QPushButton>(shown, q("检查_source0"));
    auto* result = in<QLabel>(shown, q("检查结果_source0"));
    check->click();
    EXPECT_TRUE(shown->checkRunning());
    EXPECT_EQ(check->text(), q("检查中…"));
    check->click();  // ignored while the check runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->checkRunning(); }, 60000));
    EXPECT_EQ(check->text(), q("检查"));
    // 知轩藏书's seven steps (not every source's), all ok: the verdict the
    // 检查书源 report gives for them.
    EXPECT_TRUE(result->text().startsWith(sourceCheckVerdict(std::vector<health::StepReport>(7))))
        << result->text().toStdString();
    int listings = 0;
    for (const sites::LoggedRequest& request : sites_->requestLog()) {
        EXPECT_EQ(request.site, "source0");
        listings += request.target.starts_with("/sort/") ? 1 : 0;
    }
    EXPECT_EQ(listings, 1) << "one check, not two";

    // Saved again: its line is replaced.
    address(shown, "source0")->setText(q("https://127.0.0.1:9"));
    EXPECT_TRUE(shown->save());
    EXPECT_TRUE(slurp(rootsFile()).ends_with("\nsource0 = \"https://127.0.0.1:9\"\n")) << slurp(rootsFile());
    EXPECT_EQ(slurp(rootsFile()).find(url), std::string::npos);
    EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source0), "https://127.0.0.1:9");
}

// The files' host of 奇书网 is a row of its own, stored in roots.toml under
// its own name; the other roots keep the values of this run.
TEST_F(SiteSettingsWindow, TheFilesHostIsARowOfItsOwn) {
    const std::string pointedElsewhere = sites_->root("source2");
    sources::setSiteRoot(sources::SiteRoot::source2, pointedElsewhere);  // as --root would
    SiteSettingsDialog* shown = open();
    ASSERT_NE(shown, nullptr);
    const std::string url = sites_->root("source1-download");
    address(shown, "source1-download")->setText(QString::fromStdString(url));
    ASSERT_TRUE(shown->save()) << message(shown).toStdString();
    const std::string written = slurp(rootsFile());
    EXPECT_TRUE(written.ends_with("\nsource1-download = \"" + url + "\"\n")) << written;
    EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source1Download), url);
    EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source1), sources::builtinSiteRoot(sources::SiteRoot::source1));
    EXPECT_EQ(sources::siteRoot(sources::SiteRoot::source2), pointedElsewhere);
    EXPECT_FALSE(markedStandIn(shown, "source1-download"));
    // 奇书网's pages still come from a stand-in.
    EXPECT_TRUE(markedStandIn(shown, "source1"));
    EXPECT_EQ(notice()->text(), q("演示书源：知轩藏书、奇书网"));
}

}  // namespace
}  // namespace kestrune::gui
