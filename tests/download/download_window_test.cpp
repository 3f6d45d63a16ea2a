// The download window on the in-memory desktop, against the stand-in sites:
// the whole way from the download button to the unpacked book, the failures
// that read "失败", the folder chooser, the labels on a tick, a second press
// and closing during a transfer.
#include "download/download_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "download/temporary_home.h"
#include "sites/catalogue.h"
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

TEST_F(DownloadWindow, WhatCannotBePreparedReadsFailed) {
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    const std::pair<std::string, std::string> cases[] = {
        {"", gbk("书")},                                    // an empty address box
        {"ftp://127.0.0.1/rar/x.rar", gbk("书")},           // not http
        {root + "/rar/" + gbk("七窍玲珑心.rar"), "a/b"},     // a title that is no file name
    };
    for (const auto& [address, title] : cases) {
        SCOPED_TRACE(address + " " + title);
        app::HeadlessSession session;
        ui::MemoryDownloadWindow& window = open(session, address, title);
        window.click(ui::DownloadControl::超级按钮_下载);
        EXPECT_EQ(window.超级按钮_下载().text(), gbk("失败"));
        EXPECT_TRUE(window.destroyed());
        EXPECT_EQ(session.desktop.displayHolds(), std::vector<int>{3000});
        EXPECT_TRUE(fs::is_empty(downloadDirectory()));
    }
}

TEST_F(DownloadWindow, FailedTransferKeepsItsCaptionAndThePartialFile) {
    app::HeadlessSession session;
    const std::string root = sources::siteRoot(sources::SiteRoot::source1Download);
    ui::MemoryDownloadWindow& window = open(session, root + "/rar/cut-5000/sample-20000.bin", "part");
    window.click(ui::DownloadControl::超级按钮_下载);
    EXPECT_EQ(window.超级按钮_下载().text(), gbk("下载"));
    EXPECT_TRUE(window.destroyed());
    EXPECT_EQ(fs::file_size(downloadDirectory() / "part.bin"), 5000u);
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

TEST_F(DownloadWindow, ClosingBeforeTheDownloadClosesTheWindow) {
    app::HeadlessSession session;
    ui::MemoryDownloadWindow& window = open(session, "", gbk("书"));
    window.raise(ui::DownloadEventKind::closeRequested);
    EXPECT_TRUE(window.destroyed());
    EXPECT_EQ(session.desktop.exitCode(), std::nullopt);
    EXPECT_TRUE(session.application().state().downloadFinished);
}

TEST_F(DownloadWindow, AnArchiveThatDoesNotUnpackIsKept) {
    const fs::path archive = home_ / "bad.rar";
    std::ofstream(archive) << "Rar!\x1a\x07 not really";
    const std::string archiver = (fs::read_symlink("/proc/self/exe").parent_path() / "kestrune-unpack").string();
    EXPECT_FALSE(download::unpackArchive(archiver, archive.string(), home_.string()));
    EXPECT_TRUE(fs::exists(archive));

    // An archiver that dies on a signal (as one might on a hostile archive):
    // the archive stays too.
    const fs::path dying = home_ / "dying-archiver";
    std::ofstream(dying) << "#!/bin/sh\nkill -SEGV $$\n";
    fs::permissions(dying, fs::perms::owner_all);
    EXPECT_FALSE(download::unpackArchive(dying.string(), archive.string(), home_.string()));
    EXPECT_TRUE(fs::exists(archive));
}

}  // namespace
}  // namespace kestrune::testing
