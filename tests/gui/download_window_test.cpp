// The download window for real, offscreen: its layout and captions, the
// folder chooser, a download from the stand-in sites to "完成" with the
// labels after a tick, and the window gone afterwards; a failure said in the
// window, which stays; the main window's 下载 during a transfer, also while
// the server is silent.
#include "gui/download_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/application.h"
#include "app/main_window_model.h"
#include "book/book_files.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "http/test_servers.h"
#include "http/transport.h"
#include "sites/images.h"
#include "sites/rar_writer.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"
#include "ui/download_layout.h"
#include "ui/process.h"

namespace kestrune::gui {
namespace {

namespace fs = std::filesystem;

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

struct DownloadWindowTest : ::testing::Test {
    const testing::TemporaryHomeDirectory temporaryHome{"kestrune-gui-home"};
    const fs::path home = temporaryHome.path();
    MainWindow window;
    QtDesktop desktop{&window};
    std::unique_ptr<app::Application> application;
    std::vector<int> holds;
    std::vector<std::string> chooserTitles;

    DownloadWindowTest() {
        // As the program runs it: the window thread handles its events
        // from inside a transfer.
        app::ApplicationOptions options;
        options.session = &testing::testSession();
        options.pendingMessagePump = [] { QCoreApplication::processEvents(); };
        // A row chosen for the main window's 下载 loads no details.
        options.rowEventLoadsDetails = false;
        application = std::make_unique<app::Application>(window, desktop, options);
        desktop.setDisplayHold([this](int ms) { holds.push_back(ms); });
        desktop.setFolderChooser([this](const std::string& title, const std::string&) {
            chooserTitles.push_back(title);
            return std::string("/books");
        });
        desktop.setProcessEnder([](int) {});
        app::setInitialContent(window);
        window.raiseEvent({ui::MainEventKind::windowCreated});
    }
    ~DownloadWindowTest() override { application.reset(); }

    DownloadWindow* open(const std::string& address, const std::string& title) {
        ui::DownloadControls& controls = desktop.openDownloadWindow(application->context().downloadWindowEvents);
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
    EXPECT_EQ(w->size(), QSize(424, 212));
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
    EXPECT_EQ(w->findChild<QCheckBox*>(q("选择框_转为UTF8"))->text(), q("转为 UTF-8"));
    EXPECT_EQ(w->findChild<QCheckBox*>(q("选择框_生成EPUB"))->text(), q("生成 EPUB"));
    EXPECT_FALSE(w->findChild<QCheckBox*>(q("选择框_转为UTF8"))->isChecked());
    EXPECT_FALSE(w->findChild<QCheckBox*>(q("选择框_生成EPUB"))->isChecked());
    EXPECT_EQ(w->findChild<QLineEdit*>(q("编辑框_存放目录"))->text(),
              QString::fromStdString((home / "全本小说下载目录").string()));
    EXPECT_TRUE(fs::is_directory(home / "全本小说下载目录"));
    // The speed and progress labels stay empty until the first press.
    EXPECT_EQ(w->findChild<QLabel*>(q("标签_下载速度"))->text(), "");
    // The notice below the bar lies inside the window, over no other
    // control, and wraps a long reason.
    auto* notice = w->findChild<QLabel*>(q("标签_下载提示"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "");
    EXPECT_TRUE(notice->wordWrap());
    EXPECT_TRUE(w->rect().contains(notice->geometry()));
    for (QWidget* other : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == notice) continue;
        EXPECT_FALSE(other->geometry().intersects(notice->geometry())) << other->objectName().toStdString();
    }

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

// A transfer that fails: the caption stays, the window says why in Chinese
// and stays open (no three-second hold), until the user closes it.
TEST_F(DownloadWindowTest, AFailureIsSaidAndTheWindowStays) {
    DownloadWindow* w = open("http://127.0.0.1:" + std::to_string(http::testing::refusedPort()) + "/x.bin", "x");
    ASSERT_NE(w, nullptr);
    QPointer<DownloadWindow> guard(w);
    w->findChild<QPushButton*>(q("超级按钮_下载"))->click();
    EXPECT_EQ(w->findChild<QPushButton*>(q("超级按钮_下载"))->text(), q("下载"));
    EXPECT_EQ(w->findChild<QLabel*>(q("标签_下载提示"))->text(), q("下载失败：连接被拒绝（再按下载可重试）"));
    EXPECT_TRUE(holds.empty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(desktop.downloadWindow(), w);

    // Not prepared: "失败", and the reason.
    w->findChild<QLineEdit*>(q("编辑框_下载地址"))->setText("ftp://127.0.0.1/x.bin");
    w->findChild<QPushButton*>(q("超级按钮_下载"))->click();
    EXPECT_EQ(w->findChild<QPushButton*>(q("超级按钮_下载"))->text(), q("失败"));
    EXPECT_EQ(w->findChild<QLabel*>(q("标签_下载提示"))->text(), q("下载失败：下载地址不是 http 或 https 地址"));
    EXPECT_TRUE(w->isVisible());

    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    EXPECT_EQ(desktop.downloadWindow(), nullptr);
}

// The main window's 下载 pressed during a transfer brings the running
// window to the front and leaves it, and its transfer, as they are.
TEST_F(DownloadWindowTest, TheMainDownloadButtonDuringATransferRaisesTheRunningWindow) {
    const auto sites = testing::startStandInSites();
    testing::pointRootsAt(*sites);
    // A row of 奇书网 chosen: its 下载 would open a window without a request.
    window.组合框_小说书源().select(1);
    ui::ListView& list = window.超级列表框1();
    const int row = list.appendRow();
    list.setCell(row, 1, text::gbkFromUtf8("七窍玲珑心"));
    list.selectRow(row);

    DownloadWindow* w =
        open(sources::siteRoot(sources::SiteRoot::source1Download) + "/rar/slow-100/sample-40000.bin", "big");
    ASSERT_NE(w, nullptr);
    QPointer<DownloadWindow> guard(w);
    bool pressed = false;
    ui::DownloadControls* openAfter = nullptr;
    QWidget* activeAfter = nullptr;
    QTimer::singleShot(300, &window, [&] {
        window.activateWindow();
        window.findChild<QPushButton*>(q("按钮_下载"))->click();
        pressed = true;
        openAfter = desktop.downloadWindow();
        if (QTest::qWaitFor([&] { return QApplication::activeWindow() == guard.data(); }, 2000))
            activeAfter = QApplication::activeWindow();
    });
    w->findChild<QPushButton*>(q("超级按钮_下载"))->click();

    ASSERT_TRUE(pressed);  // during the transfer
    EXPECT_EQ(openAfter, w);
    EXPECT_EQ(activeAfter, w);
    EXPECT_EQ(holds, std::vector<int>{3000});  // it completed, in the window it began in
    EXPECT_EQ(fs::file_size(home / "全本小说下载目录" / "big.bin"), 40000u);
    EXPECT_FALSE(fs::exists(home / "全本小说下载目录" / "七窍玲珑心.rar"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
}

// As a user does it, with real clicks: 下载 in the main window opens the
// download window, its 下载 starts the transfer, and while the server has
// not answered yet (a slow site) the main window's 下载 is pressed again.
// The window thread handles that press during the wait: it raises the
// running window and changes nothing. (It was handled only once the
// transfer had ended: after a failure it replaced the window that said why
// with a new one and left the empty file behind.) The server answers once
// the press was handled, and gives up with a 503 after 20 s.
TEST_F(DownloadWindowTest, AMainDownloadPressWhileTheServerIsSilentRaisesTheRunningWindow) {
    const std::string body = sites::writeRar({{text::gbkFromUtf8("七窍玲珑心.txt"), "第一章\n一个故事。\n"}});
    std::atomic<bool> pressHandled{false};
    std::atomic<bool> answeredAfterPress{false};
    http::testing::RawServer slowSite([&](const std::string&) {
        for (int waited = 0; waited < 20000 && !pressHandled.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answeredAfterPress = pressHandled.load();
        if (!answeredAfterPress)
            return http::testing::Reply{http::testing::httpResponse("503 Service Unavailable", {}, "busy")};
        return http::testing::Reply{
            http::testing::httpResponse("200 OK", {"Content-Type: application/octet-stream"}, body)};
    });
    struct RootBack {
        std::string was = sources::siteRoot(sources::SiteRoot::source1Download);
        ~RootBack() { sources::setSiteRoot(sources::SiteRoot::source1Download, was); }
    } rootBack;
    sources::setSiteRoot(sources::SiteRoot::source1Download, slowSite.url(""));
    // A row of 奇书网: its 下载 makes the address from the title, no request.
    window.组合框_小说书源().select(1);
    ui::ListView& list = window.超级列表框1();
    const int row = list.appendRow();
    list.setCell(row, 1, text::gbkFromUtf8("七窍玲珑心"));
    list.selectRow(row);
    window.show();

    auto* mainDownload = window.findChild<QPushButton*>(q("按钮_下载"));
    QTest::mouseClick(mainDownload, Qt::LeftButton);
    auto* w = dynamic_cast<DownloadWindow*>(desktop.downloadWindow());
    ASSERT_NE(w, nullptr);
    QPointer<DownloadWindow> guard(w);
    const auto openWindows = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            n += qobject_cast<DownloadWindow*>(top) && top->isVisible();
        return n;
    };
    QString captionAtHold;
    desktop.setDisplayHold([&](int ms) {
        holds.push_back(ms);
        if (guard) captionAtHold = guard->findChild<QPushButton*>(q("超级按钮_下载"))->text();
    });

    bool runningAtPress = false;
    ui::DownloadControls* openAfter = nullptr;
    int windowsAfter = 0;
    QTimer::singleShot(200, &window, [&] {
        runningAtPress = application->state().downloadRunning;
        QTest::mouseClick(mainDownload, Qt::LeftButton);
        openAfter = desktop.downloadWindow();
        windowsAfter = openWindows();
        pressHandled = true;
    });
    QTest::mouseClick(w->findChild<QPushButton*>(q("超级按钮_下载")), Qt::LeftButton);

    EXPECT_TRUE(runningAtPress);
    EXPECT_TRUE(answeredAfterPress) << "the press waited for the transfer to end";
    EXPECT_EQ(openAfter, static_cast<ui::DownloadControls*>(w));
    EXPECT_EQ(windowsAfter, 1);
    EXPECT_EQ(captionAtHold, q("完成"));
    EXPECT_EQ(holds, std::vector<int>{3000});
    const fs::path folder = home / "全本小说下载目录";
    // The archive came whole: it unpacked, and went.
    EXPECT_EQ(book::testing::readFile(folder / "七窍玲珑心.txt"), "第一章\n一个故事。\n");
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"七窍玲珑心.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    EXPECT_EQ(openWindows(), 0);
}

// The two check boxes, ticked by the user, are remembered for the next
// window; the download is unpacked and made into UTF-8 text and an EPUB
// with the detail view's title, author, introduction and cover.
TEST_F(DownloadWindowTest, TheCheckedBoxesMakeTheBookWithTheDetailView) {
    const auto sites = testing::startStandInSites();
    testing::pointRootsAt(*sites);
    const std::string cover = sites::makeJpeg(50, 70, 9);
    window.编辑框_小说书名().setText(text::gbkFromUtf8("七窍玲珑心"));
    window.编辑框_作者().setText(text::gbkFromUtf8("白露"));
    window.编辑框_简介().setText(text::gbkFromUtf8("一颗心，七个窍。"));
    window.图片框1().setPicture(cover);

    DownloadWindow* w =
        open(sources::siteRoot(sources::SiteRoot::source1Download) + "/rar/" + text::gbkFromUtf8("七窍玲珑心.rar"),
             text::gbkFromUtf8("七窍玲珑心"));
    ASSERT_NE(w, nullptr);
    QPointer<DownloadWindow> guard(w);
    w->findChild<QCheckBox*>(q("选择框_转为UTF8"))->click();
    w->findChild<QCheckBox*>(q("选择框_生成EPUB"))->click();
    EXPECT_EQ(book::testing::readFile(home / ".config/kestrune/download.conf"), "utf8=1\nepub=1\n");
    w->findChild<QPushButton*>(q("超级按钮_下载"))->click();

    EXPECT_EQ(holds, std::vector<int>{3000});
    const fs::path folder = home / "全本小说下载目录";
    EXPECT_TRUE(fs::is_regular_file(folder / "七窍玲珑心.txt"));
    EXPECT_TRUE(fs::is_regular_file(folder / "七窍玲珑心.utf8.txt"));
    const auto files = book::testing::epubFiles(folder / "七窍玲珑心.epub");
    const std::string opf = files.contains("OEBPS/content.opf") ? files.at("OEBPS/content.opf") : "";
    EXPECT_NE(opf.find("<dc:title>七窍玲珑心</dc:title>"), std::string::npos) << opf;
    EXPECT_NE(opf.find("<dc:creator>白露</dc:creator>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:description>一颗心，七个窍。</dc:description>"), std::string::npos);
    EXPECT_EQ(files.contains("OEBPS/images/cover.jpg") ? files.at("OEBPS/images/cover.jpg") : "", cover);
    const book::testing::EpubCheck check = book::testing::runEpubcheck(folder / "七窍玲珑心.epub");
    EXPECT_TRUE(check.clean) << check.report;
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));

    DownloadWindow* next = open("http://127.0.0.1/x.rar", "x");
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->findChild<QCheckBox*>(q("选择框_转为UTF8"))->isChecked());
    EXPECT_TRUE(next->findChild<QCheckBox*>(q("选择框_生成EPUB"))->isChecked());
    next->close();
}

}  // namespace
}  // namespace kestrune::gui
