// What the download window does: its initial content, the folder chooser,
// the download button (the whole transfer, then unpacking), the speed and
// progress labels on every tick, and closing.
//
// A completed download is unpacked, its text made into UTF-8 text and/or an
// EPUB when the two check boxes ("转为 UTF-8", "生成 EPUB", remembered
// between runs) say so, and shows "完成" for three seconds; the window goes.
// One that cannot be prepared reads "失败", one whose transfer failed keeps
// its caption ("下载", set again by every press); either way the window
// stays open and says why below the bar ("下载失败：连接被拒绝（已保存 20000
// 字节，再按下载可继续）"), and 下载 tries again, continuing the part kept. An
// archive that does not unpack reads "失败" too, says why
// ("解压失败：…，压缩包已保留") and is kept. A partial file thrown away (the
// server's file changed, or its record cannot be read) is said there too
// while it is fetched again. The folder chosen with 浏览 is remembered for
// the next window, unless it is gone by then.
//
// The download holds its target locked from prepare() to the end — the
// unpacking and the books included (see downloader.h) — so a second
// download of the same file, in this process or another, is refused at
// once. Only our own target is unpacked (when it is TITLE.rar), and only
// the texts the archiver says it wrote, or the downloaded text itself, are
// made into books; the archive is deleted after the books are made.
//
// Everything runs on the window thread. During a transfer the progress
// routine handles pending messages, so the window's own events (a tick, the
// close button, the browse button, a second press of the download button,
// which is ignored) run inside the transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "book/convert.h"
#include "download/book_making.h"
#include "download/downloader.h"
#include "ui/desktop.h"
#include "ui/download_controls.h"
#include "ui/process.h"

namespace kestrune::download {

// $HOME/全本小说下载目录 (GBK): the directory the window starts with.
std::string defaultDownloadDirectory();

// What the archiver did with an archive.
struct UnpackOutcome {
    bool ok = false;                   // every entry written
    std::vector<std::string> written;  // the names it wrote into the directory (UTF-8), as it listed them
    std::string problem;               // why not ok (UTF-8)
};

// Runs the archiver over archive, extracting into directory (both GBK), as a
// child process with an argument vector, and waits for it. Its standard
// output lists the files it wrote, one a line ("\\" and "\n" escaped);
// its standard error says why it failed. The archive is left where it is.
UnpackOutcome runUnpacker(const std::string& archiver, const std::string& archive, const std::string& directory);

// What the window tells its user besides the captions, for a front end
// without a window to say in its own words.
struct DownloadWindowNotice {
    enum class Kind {
        restarted,     // the part is gone, fetched again from 0: restart says why
        failed,        // the download failed or could not be prepared: failure says why
        converted,     // a text of the book was made into UTF-8 text or EPUB, or could not be
        unpackFailed,  // the archive did not unpack (it is kept): unpackProblem says why
    };
    Kind kind = Kind::failed;
    DownloadFailure failure;
    book::ConvertResult converted;  // kind converted: what was written, or why not
    Restart restart;                // kind restarted
    std::string unpackProblem;      // kind unpackFailed (GBK)
};

// "服务器上的文件已更改，重新下载" (GBK).
const std::string& fileChangedText();

class DownloadWindowLogic {
public:
    struct Options {
        // The archiver program (kestrune-unpack beside the program file).
        std::string archiver;
        // The directory the window starts with (GBK); created (one level)
        // when missing.
        std::string defaultDirectory;
    };

    DownloadWindowLogic(ui::Desktop& desktop, ui::ProcessState& state, Downloader& downloader, Options options);

    // The window's event handler (for ui::Desktop::openDownloadWindow).
    ui::DownloadEventHandler handler();
    void handle(ui::DownloadControls& window, ui::DownloadEventKind event);
    // Where the EPUB's author, introduction and cover come from: the main
    // window's detail view. Used when its title is the window's.
    void setBookDetailsSource(std::function<BookDetails()> source) { bookDetails_ = std::move(source); }
    // Hears every notice the window shows (on the window thread).
    void setNoticeListener(std::function<void(const DownloadWindowNotice&)> listener) {
        noticeListener_ = std::move(listener);
    }

private:
    void onCreated(ui::DownloadControls& window);
    void onBrowse(ui::DownloadControls& window);
    void onDownload(ui::DownloadControls& window);
    void onTick(ui::DownloadControls& window);
    void onCloseRequested(ui::DownloadControls& window);
    void onBookOptionClicked(ui::DownloadControls& window);
    // After the download is complete and unpacked: the texts it brought
    // (paths, UTF-8: the file itself, or what the archiver wrote) made into
    // what the check boxes ask for. held: the path of our own target.
    void makeBooksOf(ui::DownloadControls& window, const std::vector<std::string>& texts, const std::string& held);
    void finish(ui::DownloadControls& window);
    // The window stays, saying why; the button is free again.
    void failed(ui::DownloadControls& window);
    void unpackFailed(ui::DownloadControls& window, const std::string& problem);
    // The button is free again, the target let go: the window stays.
    void standBy(ui::DownloadControls& window);
    void tell(const DownloadWindowNotice& notice) const;

    ui::Desktop& desktop_;
    ui::ProcessState& state_;
    Downloader& downloader_;
    Options options_;
    std::int64_t lastTickBytes_ = 0;
    // From a press of the download button until it is dealt with.
    bool downloading_ = false;
    std::function<void(const DownloadWindowNotice&)> noticeListener_;
    std::function<BookDetails()> bookDetails_;
};

}  // namespace kestrune::download
