// The download window for real, offscreen: its layout and captions, the
// folder chooser, a download from the stand-in sites to "完成" with the
// labels after a tick, and the window gone afterwards.
#include "gui/download_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "http/transport.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "text/gbk.h"
#include "ui/download_layout.h"
#include "ui/process.h"

namespace kestrune::gui {
namespace {

namespace fs = std::filesystem;

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

struct DownloadWindowTest : ::testing::Test {
    fs::path home = fs::temp_directory_path() / ("kestrune-gui-home-" + std::to_string(::getpid()));
    std::string savedHome;
    MainWindow window;
    QtDesktop desktop{&window};
    std::unique_ptr<app::Application> application;
    std::vector<int> holds;
    std::vector<std::string> chooserTitles;

    DownloadWindowTest() {
        fs::create_directories(home);
        const char* old = std::getenv("HOME");
        savedHome = old ? old : "";
        ::setenv("HOME", home.c_str(), 1);
        // As the program runs it: the window thread handles its events
        // from inside a transfer.
        app::ApplicationOptions options;
        options.pendingMessagePump = [] { QCoreApplication::processEvents(); };
        application = std::make_unique<app::Application>(window, desktop, options);
        desktop.setDisplayHold([this](int ms) { holds.push_back(ms); });
        desktop.setFolderChooser([this](const std::string& title) {
            chooserTitles.push_back(title);
            return std::string("/books");
        });
        desktop.setProcessEnder([](int) {});
        app::setInitialContent(window);
        window.raiseEvent({ui::MainEventKind::windowCreated});
    }
    ~DownloadWindowTest() override {
        application.reset();
        ::setenv("HOME", savedHome.c_str(), 1);
        fs::remove_all(home);
    }

    DownloadWindow* open(const std::string& address, const std::string& title) {
        ui::DownloadControls& controls =
            desktop.openDownloadWindow(application->context().downloadWindowEvents);
        controls.编辑框_下载地址().setText(address);
        controls.setTitle(title);
        return dynamic_cast<DownloadWindow*>(&controls);
    }
};

TEST_F(DownloadWindowTest, LayoutCaptionsAndFolderChooser) {
    DownloadWindow* w = open("http://127.0.0.1/x.rar", text::gbkFromUtf8("书"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), q("书"));
    EXPECT_EQ(w->size(), QSize(424, 188));
    for (const ui::DownloadControlLayout& layout : ui::kDownloadWindowLayout) {
        SCOPED_TRACE(layout.name);
        if (layout.kind == ui::DownloadControlKind::timer) continue;
        auto* widget = w->findChild<QWidget*>(q(layout.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), QRect(layout.left, layout.top, layout.width, layout.height));
    }
    EXPECT_EQ(w->findChild<QLabel*>(q("标签1"))->text(), q("下载地址："));
    EXPECT_EQ(w->findChild<QPushButton*>(q("超级按钮_下载"))->text(), q("下载"));
    EXPECT_EQ(w->findChild<QPushButton*>(q("超级按钮_浏览文件夹"))->text(), q("浏览"));
    EXPECT_EQ(w->findChild<QLineEdit*>(q("编辑框_存放目录"))->text(),
              QString::fromStdString((home / "全本小说下载目录").string()));
    EXPECT_TRUE(fs::is_directory(home / "全本小说下载目录"));
    // The speed and progress labels stay empty until the first press.
    EXPECT_EQ(w->findChild<QLabel*>(q("标签_下载速度"))->text(), "");

    w->findChild<QPushButton*>(q("超级按钮_浏览文件夹"))->click();
    EXPECT_EQ(chooserTitles, std::vector<std::string>{text::gbkFromUtf8("选择存放位置")});
    EXPECT_EQ(w->findChild<QLineEdit*>(q("编辑框_存放目录"))->text(), "/books");

    // Closed before a download: the window goes.
    QPointer<DownloadWindow> guard(w);
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(desktop.downloadWindow(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
}

TEST_F(DownloadWindowTest, DownloadsToCompleteAndCloses) {
    const auto sites = testing::startStandInSites();
    testing::pointRootsAt(*sites);
    // A slow body: the window's clock ticks during the transfer.
    DownloadWindow* w =
        open(sources::siteRoot(sources::SiteRoot::source1Download) + "/rar/slow-100/sample-40000.bin", "big");
    ASSERT_NE(w, nullptr);
    w->findChild<QTimer*>(q("时钟1"))->setInterval(50);
    QPointer<DownloadWindow> guard(w);
    QString speed;
    // The clock's period is set by the press; shorten it once it runs.
    QTimer::singleShot(0, w, [&] { w->findChild<QTimer*>(q("时钟1"))->start(50); });
    auto* watcher = new QTimer(&window);
    QObject::connect(watcher, &QTimer::timeout, [&] {
        if (guard && speed.isEmpty()) speed = guard->findChild<QLabel*>(q("标签_下载速度"))->text();
    });
    watcher->start(20);
    w->findChild<QPushButton*>(q("超级按钮_下载"))->click();
    watcher->stop();

    EXPECT_TRUE(speed.startsWith(q("当前下载速度："))) << speed.toStdString();
    EXPECT_TRUE(speed.endsWith(" KB/S")) << speed.toStdString();
    EXPECT_EQ(holds, std::vector<int>{3000});
    EXPECT_EQ(fs::file_size(home / "全本小说下载目录" / "big.bin"), 40000u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    EXPECT_TRUE(application->state().downloadFinished);
}

}  // namespace
}  // namespace kestrune::gui
