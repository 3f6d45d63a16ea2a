// The download window on the in-memory desktop, against the stand-in sites:
// the whole way from the download button to the unpacked book, the failures
// that read "失败", the folder chooser, the labels on a tick, a second press
// and closing during a transfer.
#include "download/download_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "book/book_files.h"
#include "download/temporary_home.h"
#include "sites/catalogue.h"
#include "sites/files.h"
#include "sites/rar_writer.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path utf8Path(const fs::path& directory, const std::string& gbkName) {
    return directory / text::utf8FromGbk(gbkName);
}

class DownloadWindow : public TemporaryHome {
protected:
    // Opens the window as the download button would, with address and title.
    ui::MemoryDownloadWindow& open(app::HeadlessSession& session, const std::string& address,
                                   const std::string& title) {
        auto& window = static_cast<ui::MemoryDownloadWindow&>(
            session.desktop.openDownloadWindow(session.application().context().downloadWindowEvents));
        window.编辑框_下载地址().setText(address);
        window.setTitle(title);
        return window;
    }
};

TEST_F(DownloadWindow, FromTheButtonToTheUnpackedBook) {
    struct Case {
        int source;
        const char* keyword;
        const char* kept;  // the file the directory holds afterwards
    };
    const Case cases[] = {
        {1, "玲珑", ".txt"},      // an archive: unpacked, then deleted
        {2, "山河故人", ".txt"},  // names in the Unicode form
        {0, "雪夜行舟", ".txt"},  // a .txt download: left as it came
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        fs::remove_all(downloadDirectory());
        app::HeadlessSession session;
        session.search(c.source, 0, gbk(c.keyword));
        ASSERT_EQ(session.rows().size(), 1u);
        session.pressDownload();
        ui::MemoryDownloadWindow* window = session.downloadWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->编辑框_存放目录().text(), text::gbkFromUtf8(downloadDirectory().string()));
        window->click(ui::DownloadControl::超级按钮_下载);

        EXPECT_EQ(window->超级按钮_下载().text(), gbk("完成"));
        EXPECT_EQ(window->多功能条_下载进度().position(), 100);
        EXPECT_TRUE(window->destroyed());
        EXPECT_EQ(session.desktop.displayHolds(), std::vector<int>{3000});
        EXPECT_TRUE(session.application().state().downloadFinished);
        const sites::Book* book = sites::Catalogue::get().findBookByTitle(c.source, session.rows()[0][1]);
        ASSERT_NE(book, nullptr);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(downloadDirectory())) files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], utf8Path(downloadDirectory(), book->title + c.kept));
        EXPECT_EQ(slurp(files[0]), sites::Catalogue::get().bookText(*book));
    }
}

// A title with a line feed in it: the archive is saved under the title with
// "_" in its place, and it is that file that is unpacked (and then deleted).
TEST_F(DownloadWindow, ATitlesControlCharactersNameNoFileAndTheArchiveStillUnpacks) {
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    app::HeadlessSession session;
    ui::MemoryDownloadWindow& window = open(session, root + "/rar/" + gbk("七窍玲珑心.rar"), gbk("七窍\n玲珑心"));
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("完成"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloadDirectory()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"七窍玲珑心.txt"});
}

// What cannot be prepared reads "失败"; the window stays, says why below the
// bar, and its button is free for another try.
TEST_F(DownloadWindow, WhatCannotBePreparedSaysWhyAndStaysOpen) {
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    const std::string book = root + "/rar/" + gbk("七窍玲珑心.rar");
    const std::string home = text::gbkFromUtf8(home_.string());
    fs::create_directories(downloadDirectory());
    std::ofstream(home_ / "a-file") << "x";
    fs::create_symlink(home_ / "a-file", downloadDirectory() / "linked.rar");
    struct Case {
        std::string address, title, folder;  // folder empty: the default one
        std::string said;
    };
    const Case cases[] = {
        {"", gbk("书"), "", gbk("下载失败：下载地址不是 http 或 https 地址")},
        {"ftp://127.0.0.1/rar/x.rar", gbk("书"), "", gbk("下载失败：下载地址不是 http 或 https 地址")},
        {book, "a/b", "", gbk("下载失败：书名不能用作文件名（a/b.rar）")},
        {book, gbk("书"), home + "/missing", gbk("下载失败：存放目录不存在（") + home + gbk("/missing）")},
        {book, gbk("书"), home + "/a-file", gbk("下载失败：存放目录不是文件夹（") + home + gbk("/a-file）")},
        {book, "linked", "",
         gbk("下载失败：目标是符号链接，不会经它写入（") +
             text::gbkFromUtf8((downloadDirectory() / "linked.rar").string()) + gbk("）")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " " + c.title + " " + c.folder);
        app::HeadlessSession session;
        ui::MemoryDownloadWindow& window = open(session, c.address, c.title);
        if (!c.folder.empty()) window.编辑框_存放目录().setText(c.folder);
        window.click(ui::DownloadControl::超级按钮_下载);
        EXPECT_EQ(window.超级按钮_下载().text(), gbk("失败"));
        EXPECT_EQ(window.标签_下载提示().text(), c.said);
        EXPECT_FALSE(window.destroyed());
        EXPECT_TRUE(session.desktop.displayHolds().empty());  // nothing to wait for: the window stays
        EXPECT_EQ(window.时钟1().period(), 0);
        EXPECT_FALSE(session.application().state().downloadRunning);
        // Nothing but what the test put there.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(downloadDirectory())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"linked.rar"});
        EXPECT_EQ(slurp(home_ / "a-file"), "x");
        // Closed by the user, it goes.
        window.raise(ui::DownloadEventKind::closeRequested);
        EXPECT_TRUE(window.destroyed());
        EXPECT_EQ(session.desktop.exitCode(), std::nullopt);
    }
}

// A transfer that fails keeps its caption and the part; the window says
// why, how much is kept and that 下载 continues it — and it does.
TEST_F(DownloadWindow, AFailedTransferSaysWhyAndTheButtonContinuesIt) {
    app::HeadlessSession session;
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    ui::MemoryDownloadWindow& window = open(session, root + "/rar/cut-5000/sample-20000.bin", "part");
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("下载"));
    EXPECT_EQ(window.标签_下载提示().text(),
              gbk("下载失败：传输在 5000 / 20000 字节处中断（已保存 5000 字节，再按下载可继续）"));
    EXPECT_FALSE(window.destroyed());
    EXPECT_TRUE(session.desktop.displayHolds().empty());
    EXPECT_EQ(window.时钟1().period(), 0);
    EXPECT_FALSE(session.application().state().downloadFinished);
    EXPECT_EQ(fs::file_size(downloadDirectory() / "part.bin"), 5000u);

    // Nothing listens: nothing kept yet, so the press tries again.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort()) + "/rar/sample-20000.bin";
    fs::remove(downloadDirectory() / "part.bin");
    window.编辑框_下载地址().setText(nowhere);
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.标签_下载提示().text(), gbk("下载失败：连接被拒绝（再按下载可重试）"));
    EXPECT_FALSE(window.destroyed());

    // Pressed again with the whole file on offer: the part grows to the file,
    // and the window ends as a completed download does.
    std::ofstream(downloadDirectory() / "part.bin", std::ios::binary)
        << sites::siteFile(1, "sample-20000.bin")->substr(0, 5000);
    window.编辑框_下载地址().setText(root + "/rar/sample-20000.bin");
    standInSites().clearLog();
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("完成"));
    EXPECT_EQ(window.标签_下载提示().text(), "");
    EXPECT_TRUE(window.destroyed());
    EXPECT_EQ(session.desktop.displayHolds(), std::vector<int>{3000});
    EXPECT_TRUE(slurp(downloadDirectory() / "part.bin") == *sites::siteFile(1, "sample-20000.bin"));
    const auto log = standInSites().requestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(std::find(log[0].headers.begin(), log[0].headers.end(), "Range: bytes=5000-"), log[0].headers.end());
}

// The part of a file the server no longer holds (here: the address now
// names a longer file under the same title) is not spliced: the window says
// so while the new file comes from its first byte.
struct NoticeDuringTransfer {
    static inline ui::MemoryDownloadWindow* window = nullptr;
    static inline std::string seen;
    static void pump() {
        if (window != nullptr && seen.empty()) seen = window->标签_下载提示().text();
    }
};

TEST_F(DownloadWindow, APartOfAnotherFileIsFetchedAgainAndSaidSo) {
    NoticeDuringTransfer::seen.clear();
    app::HeadlessSession session({.pendingMessagePump = NoticeDuringTransfer::pump});
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    ui::MemoryDownloadWindow& window = open(session, root + "/rar/cut-5000/sample-20000.bin", "part");
    window.click(ui::DownloadControl::超级按钮_下载);
    ASSERT_EQ(fs::file_size(downloadDirectory() / "part.bin"), 5000u);
    EXPECT_TRUE(fs::exists(downloadDirectory() / "part.bin.kestrune"));

    window.编辑框_下载地址().setText(root + "/rar/sample-30000.bin");
    NoticeDuringTransfer::window = &window;
    window.click(ui::DownloadControl::超级按钮_下载);
    NoticeDuringTransfer::window = nullptr;
    EXPECT_EQ(NoticeDuringTransfer::seen, gbk("服务器上的文件已更改，重新下载"));
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("完成"));
    EXPECT_TRUE(window.destroyed());
    EXPECT_TRUE(slurp(downloadDirectory() / "part.bin") == *sites::siteFile(1, "sample-30000.bin"));
    EXPECT_FALSE(fs::exists(downloadDirectory() / "part.bin.kestrune"));
}

TEST_F(DownloadWindow, BrowseChoosesTheFolderAndACancelLeavesTheBox) {
    app::HeadlessSession session;
    ui::MemoryDownloadWindow& window = open(session, "", gbk("书"));
    const std::string original = window.编辑框_存放目录().text();
    session.desktop.scriptFolder("/books");
    window.click(ui::DownloadControl::超级按钮_浏览文件夹);
    EXPECT_EQ(window.编辑框_存放目录().text(), "/books");
    EXPECT_EQ(session.application().state().downloadDirectory, "/books");
    session.desktop.scriptFolder("");
    window.click(ui::DownloadControl::超级按钮_浏览文件夹);
    EXPECT_EQ(window.编辑框_存放目录().text(), "/books");
    EXPECT_EQ(session.application().state().downloadDirectory, "");
    EXPECT_EQ(session.desktop.folderChooserTitles(), std::vector<std::string>(2, gbk("选择存放位置")));
    // The chooser opens where the box points.
    EXPECT_EQ(session.desktop.folderChooserStarts(), (std::vector<std::string>{original, "/books"}));
    EXPECT_NE(original, "/books");
}

// Inside a transfer the window's events run from the progress routine: on
// the first pass a tick and a second press of the download button (ignored),
// on the third a close request (the transfer stops and the program ends).
struct EventsDuringTransfer {
    static inline ui::MemoryDownloadWindow* window = nullptr;
    static inline int passes = 0;
    static inline std::string speed, progress;
    static void pump() {
        if (window == nullptr) return;
        ++passes;
        if (passes == 1) {
            window->raise(ui::DownloadEventKind::timerTick);
            speed = window->标签_下载速度().text();
            progress = window->标签_下载进度().text();
            window->click(ui::DownloadControl::超级按钮_下载);
        }
        if (passes == 3) window->raise(ui::DownloadEventKind::closeRequested);
    }
};

TEST_F(DownloadWindow, EventsDuringATransfer) {
    EventsDuringTransfer::passes = 0;
    app::HeadlessSession session({.pendingMessagePump = EventsDuringTransfer::pump});
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    ui::MemoryDownloadWindow& window = open(session, root + "/rar/sample-1000000.bin", "big");
    // Before the first press the labels are empty and the clock stands.
    EXPECT_EQ(window.标签_下载速度().text(), "");
    EXPECT_EQ(window.时钟1().period(), 0);
    standInSites().clearLog();
    EventsDuringTransfer::window = &window;
    window.click(ui::DownloadControl::超级按钮_下载);
    EventsDuringTransfer::window = nullptr;

    // One chunk of 10240 bytes had arrived at the first tick.
    EXPECT_EQ(EventsDuringTransfer::speed, gbk("当前下载速度：10 KB/S"));
    EXPECT_EQ(EventsDuringTransfer::progress, gbk("当前下载进度：1 %"));
    EXPECT_EQ(EventsDuringTransfer::passes, 3);
    // The second press started nothing: one request for the file.
    EXPECT_EQ(loggedRequests().size(), 1u);
    // The close during the transfer ended the program; the part stays.
    EXPECT_EQ(session.desktop.exitCode(), std::optional<int>(0));
    EXPECT_EQ(fs::file_size(downloadDirectory() / "big.bin"), 3u * 10240u);
    EXPECT_TRUE(session.application().state().downloadFinished);
}

// The main window's 下载 pressed while the download window's transfer runs
// (from inside it, as the window thread handles events there): the running
// window is brought to the front and nothing else changes — no new window
// takes its place (the transfer would go on writing through a window that is
// gone), nothing is resolved.
struct MainButtonDuringTransfer {
    static inline app::HeadlessSession* session = nullptr;
    static inline int passes = 0;
    static inline ui::MemoryDownloadWindow* windowAfter = nullptr;
    static void pump() {
        if (session == nullptr || ++passes != 1) return;
        session->pressDownload();
        windowAfter = session->downloadWindow();
    }
};

TEST_F(DownloadWindow, TheMainDownloadButtonDuringATransferOnlyShowsTheWindow) {
    MainButtonDuringTransfer::passes = 0;
    app::HeadlessSession session({.pendingMessagePump = MainButtonDuringTransfer::pump});
    session.search(1, 0, gbk("玲珑"));  // 奇书网: its 下载 opens a window without a request
    ASSERT_EQ(session.rows().size(), 1u);
    session.pressDownload();
    ui::MemoryDownloadWindow* window = session.downloadWindow();
    ASSERT_NE(window, nullptr);
    const std::string address = window->编辑框_下载地址().text();
    session.application().state().downloadAddress = "as it was";

    MainButtonDuringTransfer::session = &session;
    window->click(ui::DownloadControl::超级按钮_下载);
    MainButtonDuringTransfer::session = nullptr;

    ASSERT_GE(MainButtonDuringTransfer::passes, 1);  // the press was made during the transfer
    EXPECT_EQ(MainButtonDuringTransfer::windowAfter, window);
    EXPECT_EQ(session.desktop.downloadWindowRaises(), 1);
    EXPECT_EQ(session.application().state().downloadAddress, "as it was");
    // The transfer went on to its end in the window it began in.
    EXPECT_EQ(window->超级按钮_下载().text(), gbk("完成"));
    EXPECT_EQ(window->编辑框_下载地址().text(), address);
    EXPECT_TRUE(window->destroyed());
    EXPECT_TRUE(fs::exists(downloadDirectory() / "七窍玲珑心.txt"));

    // Once it is over, the button resolves and opens again.
    session.pressDownload();
    ASSERT_NE(session.downloadWindow(), nullptr);
    EXPECT_EQ(session.application().state().downloadAddress, address);
    EXPECT_EQ(session.desktop.downloadWindowRaises(), 1);
}

TEST_F(DownloadWindow, ClosingBeforeTheDownloadClosesTheWindow) {
    app::HeadlessSession session;
    ui::MemoryDownloadWindow& window = open(session, "", gbk("书"));
    window.raise(ui::DownloadEventKind::closeRequested);
    EXPECT_TRUE(window.destroyed());
    EXPECT_EQ(session.desktop.exitCode(), std::nullopt);
    EXPECT_TRUE(session.application().state().downloadFinished);
}

// The archiver's word on what it did: the files it wrote (listed on its
// standard output, a name made printable too), or why it failed.
// The archive is the caller's to delete.
TEST_F(DownloadWindow, TheArchiverSaysWhatItWroteOrWhyNot) {
    const std::string archiver = (fs::read_symlink("/proc/self/exe").parent_path() / "kestrune-unpack").string();
    const fs::path folder = home_ / "out";
    fs::create_directories(folder);
    std::ofstream(folder / "c.txt") << "already here";
    const fs::path archive = home_ / "good.rar";
    std::ofstream(archive, std::ios::binary) << sites::writeRar({{"a\nb.txt", "ab"}, {"c.txt", "c"}});
    download::UnpackOutcome outcome = download::runUnpacker(archiver, archive.string(), folder.string());
    EXPECT_TRUE(outcome.ok) << outcome.problem;
    EXPECT_EQ(outcome.written, (std::vector<std::string>{"a_b.txt", "c(1).txt"}));
    EXPECT_EQ(slurp(folder / "a_b.txt"), "ab");
    EXPECT_EQ(slurp(folder / "c(1).txt"), "c");
    EXPECT_TRUE(fs::exists(archive));

    const fs::path bad = home_ / "bad.rar";
    std::ofstream(bad) << "Rar!\x1a\x07 not really";
    outcome = download::runUnpacker(archiver, bad.string(), folder.string());
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.problem.find("not an archive that can be read"), std::string::npos) << outcome.problem;
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_TRUE(fs::exists(bad));

    // An archiver that dies on a signal (as one might on a hostile archive),
    // and one that is not there.
    const fs::path dying = home_ / "dying-archiver";
    std::ofstream(dying) << "#!/bin/sh\nkill -SEGV $$\n";
    fs::permissions(dying, fs::perms::owner_all);
    outcome = download::runUnpacker(dying.string(), bad.string(), folder.string());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.problem, "the archiver ended on signal 11");
    outcome = download::runUnpacker((home_ / "missing").string(), bad.string(), folder.string());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.problem, "cannot start " + (home_ / "missing").string() + ": No such file or directory");
    EXPECT_TRUE(fs::exists(bad));
}

// A download whose archive does not unpack (here a server's error page sent
// with 200 under the archive's name) is not "完成": the window says why and
// stays, the archive is kept.
TEST_F(DownloadWindow, AnArchiveThatDoesNotUnpackIsNotDone) {
    app::HeadlessSession session;
    std::vector<download::DownloadWindowNotice> told;
    session.application().downloadWindow().setNoticeListener(
        [&](const download::DownloadWindowNotice& notice) { told.push_back(notice); });
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    ui::MemoryDownloadWindow& window = open(session, root + "/rar/status-200/" + gbk("坏书.rar"), gbk("坏书"));
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("失败"));
    EXPECT_EQ(window.标签_下载提示().text(),
              gbk("解压失败：not an archive that can be read: Unrecognized archive format，压缩包已保留"));
    EXPECT_FALSE(window.destroyed());
    EXPECT_TRUE(session.desktop.displayHolds().empty());
    EXPECT_EQ(window.时钟1().period(), 0);
    EXPECT_FALSE(session.application().state().downloadRunning);
    EXPECT_GT(fs::file_size(downloadDirectory() / "坏书.rar"), 0u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, download::DownloadWindowNotice::Kind::unpackFailed);
    EXPECT_EQ(told[0].unpackProblem, "not an archive that can be read: Unrecognized archive format");
}

// A press after "失败" starts afresh: the caption is the working one again
// while it runs, so a transfer that fails then does not read as a download
// that could not start.
struct CaptionDuringTransfer {
    static inline ui::MemoryDownloadWindow* window = nullptr;
    static inline std::string seen;
    static void pump() {
        if (window != nullptr && seen.empty()) seen = window->超级按钮_下载().text();
    }
};

TEST_F(DownloadWindow, APressAfterAFailedStartBeginsAgainWithTheWorkingCaption) {
    CaptionDuringTransfer::seen.clear();
    app::HeadlessSession session({.pendingMessagePump = CaptionDuringTransfer::pump});
    ui::MemoryDownloadWindow& window = open(session, "", "part");
    window.click(ui::DownloadControl::超级按钮_下载);
    ASSERT_EQ(window.超级按钮_下载().text(), gbk("失败"));

    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    window.编辑框_下载地址().setText(root + "/rar/cut-15000/sample-20000.bin");
    CaptionDuringTransfer::window = &window;
    window.click(ui::DownloadControl::超级按钮_下载);
    CaptionDuringTransfer::window = nullptr;
    EXPECT_EQ(CaptionDuringTransfer::seen, gbk("下载"));
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("下载"));
    EXPECT_EQ(window.标签_下载提示().text(),
              gbk("下载失败：传输在 15000 / 20000 字节处中断（已保存 15000 字节，再按下载可继续）"));

    // And to the end from there.
    window.编辑框_下载地址().setText(root + "/rar/sample-20000.bin");
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("完成"));
    EXPECT_TRUE(slurp(downloadDirectory() / "part.bin") == *sites::siteFile(1, "sample-20000.bin"));
}

// The folder chosen with 浏览 is the next window's, beside the check boxes,
// until it is gone.
TEST_F(DownloadWindow, TheFolderChosenWithBrowseIsRemembered) {
    const fs::path chosen = home_ / "书库";
    fs::create_directories(chosen);
    const std::string chosenText = text::gbkFromUtf8(chosen.string());
    {
        app::HeadlessSession session;
        ui::MemoryDownloadWindow& window = open(session, "", gbk("书"));
        session.desktop.scriptFolder(chosenText);
        window.click(ui::DownloadControl::超级按钮_浏览文件夹);
        window.click(ui::DownloadControl::选择框_生成EPUB);
        // A cancelled chooser forgets nothing.
        session.desktop.scriptFolder("");
        window.click(ui::DownloadControl::超级按钮_浏览文件夹);
    }
    EXPECT_EQ(slurp(home_ / ".config/kestrune/download.conf"), "utf8=0\nepub=1\nfolder=" + chosen.string() + "\n");
    {
        app::HeadlessSession session;
        ui::MemoryDownloadWindow& window = open(session, "", gbk("书"));
        EXPECT_EQ(window.编辑框_存放目录().text(), chosenText);
        EXPECT_TRUE(window.选择框_生成EPUB().checked());
        window.click(ui::DownloadControl::选择框_生成EPUB);  // the folder stays remembered
    }
    EXPECT_EQ(slurp(home_ / ".config/kestrune/download.conf"), "utf8=0\nepub=0\nfolder=" + chosen.string() + "\n");
    fs::remove(chosen);
    app::HeadlessSession session;
    ui::MemoryDownloadWindow& window = open(session, "", gbk("书"));
    EXPECT_EQ(window.编辑框_存放目录().text(), text::gbkFromUtf8(downloadDirectory().string()));
}

// A download of a file another download holds (here a Downloader of the
// test's own, as another window or program would) is refused at once,
// saying so, and the file is left as it is.
TEST_F(DownloadWindow, AFileAnotherDownloadHoldsIsLeftAlone) {
    fs::create_directories(downloadDirectory());
    const std::string target = (downloadDirectory() / "part.bin").string();
    std::ofstream(target, std::ios::binary) << "held";
    download::Downloader other;
    std::string path = text::gbkFromUtf8(target);
    ASSERT_TRUE(
        other.prepare(sources::siteRoot(sources::SiteRoot::source1Download) + "/rar/sample-20000.bin", path, true));

    app::HeadlessSession session;
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    ui::MemoryDownloadWindow& window = open(session, root + "/rar/no-range/sample-20000.bin", "part");
    standInSites().clearLog();
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("失败"));
    EXPECT_EQ(window.标签_下载提示().text(),
              gbk("下载失败：该文件正在由另一个下载写入（") + text::gbkFromUtf8(target) + gbk("）"));
    EXPECT_EQ(slurp(target), "held");
    EXPECT_TRUE(loggedRequests().empty());

    // Once the other lets it go, the press takes it.
    other.releaseTarget();
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("完成"));
    EXPECT_TRUE(slurp(target) == *sites::siteFile(1, "sample-20000.bin"));
}

}  // namespace
}  // namespace kestrune::testing

namespace kestrune::testing {
namespace {

// The two check boxes: off at first, remembered once clicked, and after the
// download and unpacking the book is made into UTF-8 text and an EPUB that
// carries the detail view's author, introduction and cover.
TEST_F(DownloadWindow, TheBookIsMadeAsTheCheckBoxesSayWithTheDetailView) {
    {
        app::HeadlessSession session;
        session.search(1, 0, gbk("玲珑"));
        ASSERT_EQ(session.rows().size(), 1u);
        ASSERT_TRUE(session.details(1, session.rows()[0]).shown);
        const std::string author = session.controls.编辑框_作者().text();
        const std::string introduction = session.controls.编辑框_简介().text();
        ASSERT_FALSE(author.empty());
        ASSERT_FALSE(introduction.empty());
        ASSERT_FALSE(session.controls.图片框1().pictureBytes().empty());
        session.pressDownload();
        ui::MemoryDownloadWindow* window = session.downloadWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->选择框_转为UTF8().text(), gbk("转为 UTF-8"));
        EXPECT_EQ(window->选择框_生成EPUB().text(), gbk("生成 EPUB"));
        EXPECT_FALSE(window->选择框_转为UTF8().checked());
        EXPECT_FALSE(window->选择框_生成EPUB().checked());
        window->click(ui::DownloadControl::选择框_生成EPUB);
        EXPECT_EQ(slurp(home_ / ".config/kestrune/download.conf"), "utf8=0\nepub=1\n");
        window->click(ui::DownloadControl::选择框_转为UTF8);
        EXPECT_EQ(slurp(home_ / ".config/kestrune/download.conf"), "utf8=1\nepub=1\n");

        std::vector<book::ConvertResult> told;
        session.application().downloadWindow().setNoticeListener([&](const download::DownloadWindowNotice& notice) {
            if (notice.kind == download::DownloadWindowNotice::Kind::converted) told.push_back(notice.converted);
        });
        window->click(ui::DownloadControl::超级按钮_下载);
        EXPECT_EQ(window->超级按钮_下载().text(), gbk("完成"));
        EXPECT_EQ(window->标签_下载提示().text(), gbk("已生成：七窍玲珑心.utf8.txt、七窍玲珑心.epub"));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].ok) << told[0].error;
        EXPECT_GT(told[0].headings, 1);

        const sites::Book* book = sites::Catalogue::get().findBookByTitle(1, gbk("七窍玲珑心"));
        ASSERT_NE(book, nullptr);
        const std::string original = sites::Catalogue::get().bookText(*book);
        EXPECT_EQ(slurp(downloadDirectory() / "七窍玲珑心.txt"), original);
        EXPECT_EQ(slurp(downloadDirectory() / "七窍玲珑心.utf8.txt"),
                  text::utf8FromGbk(text::replaceAll(original, "\r\n", "\n")) + "\n");
        const auto files = book::testing::epubFiles(downloadDirectory() / "七窍玲珑心.epub");
        const std::string opf = files.contains("OEBPS/content.opf") ? files.at("OEBPS/content.opf") : "";
        EXPECT_NE(opf.find("<dc:title>七窍玲珑心</dc:title>"), std::string::npos) << opf;
        EXPECT_NE(opf.find("<dc:creator>" + text::utf8FromGbk(author) + "</dc:creator>"), std::string::npos);
        EXPECT_NE(opf.find("<dc:description>" + text::utf8FromGbk(introduction)), std::string::npos);
        const std::string cover = session.controls.图片框1().pictureBytes();
        const bool png = cover.starts_with("\x89PNG");
        EXPECT_EQ(files.contains(png ? "OEBPS/images/cover.png" : "OEBPS/images/cover.jpg")
                      ? files.at(png ? "OEBPS/images/cover.png" : "OEBPS/images/cover.jpg")
                      : "",
                  cover);
    }
    // The next window remembers; a .txt download is made into books as it
    // is, and without a detail view of it the EPUB has the title, the author
    // the text's own head lines name, and a drawn cover.
    app::HeadlessSession session;
    session.search(0, 0, gbk("雪夜行舟"));
    ASSERT_EQ(session.rows().size(), 1u);
    session.pressDownload();
    ui::MemoryDownloadWindow* window = session.downloadWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->选择框_转为UTF8().checked());
    EXPECT_TRUE(window->选择框_生成EPUB().checked());
    window->click(ui::DownloadControl::选择框_转为UTF8);
    window->click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window->超级按钮_下载().text(), gbk("完成"));
    EXPECT_EQ(window->标签_下载提示().text(), gbk("已生成：雪夜行舟.epub"));
    EXPECT_FALSE(fs::exists(downloadDirectory() / "雪夜行舟.utf8.txt"));
    const auto files = book::testing::epubFiles(downloadDirectory() / "雪夜行舟.epub");
    EXPECT_TRUE(files.contains("OEBPS/images/cover.svg"));
    const sites::Book* book = sites::Catalogue::get().findBookByTitle(0, gbk("雪夜行舟"));
    ASSERT_NE(book, nullptr);
    const std::string opf = files.contains("OEBPS/content.opf") ? files.at("OEBPS/content.opf") : "";
    EXPECT_NE(opf.find("<dc:creator>" + text::utf8FromGbk(book->author) + "</dc:creator>"), std::string::npos) << opf;
}

// The book step converts what this download brought — the texts the
// archiver says it wrote — and nothing else: not a text another download
// puts into the folder while this one unpacks (here the archiver itself
// does, before it runs the real one), nor a text a conversion wrote.
TEST_F(DownloadWindow, OnlyWhatTheArchiverWroteBecomesABook) {
    fs::create_directories(downloadDirectory());
    const fs::path real = fs::read_symlink("/proc/self/exe").parent_path() / "kestrune-unpack";
    const fs::path archiver = home_ / "busy-folder-archiver";
    std::ofstream(archiver) << "#!/bin/sh\necho other > \"$2/别人的书.txt\"\nexec '" << real.string() << "' \"$@\"\n";
    fs::permissions(archiver, fs::perms::owner_all);

    app::HeadlessSession session;
    download::Downloader downloader;
    download::DownloadWindowLogic logic(session.desktop, session.application().state(), downloader,
                                        {archiver.string(), text::gbkFromUtf8(downloadDirectory().string())});
    auto& window = static_cast<ui::MemoryDownloadWindow&>(session.desktop.openDownloadWindow(logic.handler()));
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    window.编辑框_下载地址().setText(root + "/rar/" + gbk("七窍玲珑心.rar"));
    window.setTitle(gbk("七窍玲珑心"));
    window.click(ui::DownloadControl::选择框_转为UTF8);
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("完成"));
    EXPECT_EQ(window.标签_下载提示().text(), gbk("已生成：七窍玲珑心.utf8.txt"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloadDirectory())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"七窍玲珑心.txt", "七窍玲珑心.utf8.txt", "别人的书.txt"}));

    // A .txt downloaded under a name like a conversion's output is no book
    // to convert again.
    fs::remove_all(downloadDirectory());
    fs::create_directories(downloadDirectory());
    app::HeadlessSession again;
    ui::MemoryDownloadWindow& second = open(again, root + "/rar/" + gbk("七窍玲珑心.txt"), gbk("七窍玲珑心.utf8"));
    EXPECT_TRUE(second.选择框_转为UTF8().checked());
    second.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(second.超级按钮_下载().text(), gbk("完成"));
    EXPECT_EQ(second.标签_下载提示().text(), "");
    names.clear();
    for (const auto& entry : fs::directory_iterator(downloadDirectory())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"七窍玲珑心.utf8.txt"});
}

}  // namespace
}  // namespace kestrune::testing
