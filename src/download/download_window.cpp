#include "download/download_window.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "files/printable_name.h"
#include "text/gbk.h"
#include "ui/download_layout.h"

extern char** environ;

namespace kestrune::download {

using namespace text::literals;

namespace {

constexpr int kFinalCaptionMilliseconds = 3000;
constexpr int kTickMilliseconds = 1000;

const std::string& chooserTitle() { return u8"选择存放位置"_gbk; }
const std::string& doneCaption() { return u8"完成"_gbk; }
const std::string& failedCaption() { return u8"失败"_gbk; }

void setInitialContent(ui::DownloadControls& window, const std::string& directory) {
    window.标签1().setText(u8"下载地址："_gbk);
    window.标签2().setText(u8"存放目录："_gbk);
    window.标签3().setText(u8"下载进度："_gbk);
    window.超级按钮_浏览文件夹().setText(u8"浏览"_gbk);
    window.超级按钮_下载().setText(u8"下载"_gbk);
    window.编辑框_存放目录().setText(directory);
    window.选择框_转为UTF8().setText(u8"转为 UTF-8"_gbk);
    window.选择框_生成EPUB().setText(u8"生成 EPUB"_gbk);
    const BookChoice choice = loadBookChoice();
    window.选择框_转为UTF8().setChecked(choice.utf8);
    window.选择框_生成EPUB().setChecked(choice.epub);
}

bool isText(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && text::toLowerAscii(path.substr(dot)) == ".txt";
}

}  // namespace

const std::string& fileChangedText() { return u8"服务器上的文件已更改，重新下载"_gbk; }

std::string defaultDownloadDirectory() {
    const char* home = std::getenv("HOME");
    const std::string base = home != nullptr && *home != '\0' ? text::gbkFromUtf8(home) : std::string(".");
    return base + u8"/全本小说下载目录"_gbk;
}

bool runUnpacker(const std::string& archiver, const std::string& archive, const std::string& directory) {
    const std::string program = text::utf8FromGbk(archiver);
    const std::string archivePath = text::utf8FromGbk(archive);
    const std::string directoryPath = text::utf8FromGbk(directory);
    struct stat status {};
    // A download that is not an archive (a .txt) leaves nothing to unpack.
    if (::stat(archivePath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;

    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(archivePath.c_str()),
                               const_cast<char*>(directoryPath.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int result = 0;
    while (::waitpid(child, &result, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (!WIFEXITED(result) || WEXITSTATUS(result) != 0) return false;
    ::unlink(archivePath.c_str());
    return true;
}

DownloadWindowLogic::DownloadWindowLogic(ui::Desktop& desktop, ui::ProcessState& state, Downloader& downloader,
                                         Options options)
    : desktop_(desktop), state_(state), downloader_(downloader), options_(std::move(options)) {}

ui::DownloadEventHandler DownloadWindowLogic::handler() {
    return [this](ui::DownloadControls& window, ui::DownloadEventKind event) { handle(window, event); };
}

void DownloadWindowLogic::handle(ui::DownloadControls& window, ui::DownloadEventKind event) {
    switch (event) {
        case ui::DownloadEventKind::created: onCreated(window); break;
        case ui::DownloadEventKind::browseClicked: onBrowse(window); break;
        case ui::DownloadEventKind::downloadClicked: onDownload(window); break;
        case ui::DownloadEventKind::timerTick: onTick(window); break;
        case ui::DownloadEventKind::closeRequested: onCloseRequested(window); break;
        case ui::DownloadEventKind::bookOptionClicked: onBookOptionClicked(window); break;
    }
}

void DownloadWindowLogic::onCreated(ui::DownloadControls& window) {
    setInitialContent(window, options_.defaultDirectory);
    // One level, always the default directory, whatever the box shows later;
    // a failure is not reported (a later prepare then fails).
    ::mkdir(text::utf8FromGbk(options_.defaultDirectory).c_str(), 0755);
    state_.downloadDirectory = window.编辑框_存放目录().text();
    state_.downloadFinished = false;
    lastTickBytes_ = 0;
    downloading_ = false;
}

void DownloadWindowLogic::onBrowse(ui::DownloadControls& window) {
    state_.downloadDirectory = desktop_.chooseFolder(chooserTitle(), window.编辑框_存放目录().text());
    if (!state_.downloadDirectory.empty()) window.编辑框_存放目录().setText(state_.downloadDirectory);
}

void DownloadWindowLogic::onDownload(ui::DownloadControls& window) {
    // A press handled inside the running transfer is ignored.
    if (downloading_) return;
    downloading_ = true;
    state_.downloadRunning = true;
    window.时钟1().setPeriod(kTickMilliseconds);
    window.多功能条_下载进度().setPosition(0);
    window.标签_下载提示().setText(std::string());

    downloader_.setTargetNaming(
        {[&window] { return window.编辑框_存放目录().text(); }, [&window] { return window.title(); }});
    std::string path;
    if (!downloader_.prepare(window.编辑框_下载地址().text(), path, false)) {
        window.超级按钮_下载().setText(failedCaption());
        failed(window);
        return;
    }
    const bool complete = downloader_.start(
        [this, &window] {
            window.多功能条_下载进度().setPosition(downloader_.percentDone());
            ui::pumpPendingMessages();
        },
        [this] {
            if (state_.downloadFinished) desktop_.endProcess(0);
        },
        [this, &window] {
            window.标签_下载提示().setText(fileChangedText());
            tell({DownloadWindowNotice::Kind::restarted, DownloadFailure(), {}});
        });
    if (complete) {
        window.多功能条_下载进度().setPosition(100);
        const std::string directory = window.编辑框_存放目录().text();
        std::set<std::string> textsBefore;
        const bool makeBooks = window.选择框_转为UTF8().checked() || window.选择框_生成EPUB().checked();
        if (makeBooks) textsBefore = textFilesIn(directory);
        // Named by the rule the downloader named the file by.
        runUnpacker(
            options_.archiver,
            directory + "/" + text::gbkFromUtf8(files::printableName(text::utf8FromGbk(window.title() + ".rar"))),
            directory);
        if (makeBooks) makeBooksOf(window, path, textsBefore);
        window.超级按钮_下载().setText(doneCaption());
    } else if (downloader_.failure().kind != DownloadFailure::Kind::stopped) {
        failed(window);
        return;
    }
    // Complete, or stopped by a close (which ended the program).
    desktop_.holdDisplay(kFinalCaptionMilliseconds);
    finish(window);
}

void DownloadWindowLogic::makeBooksOf(ui::DownloadControls& window, const std::string& downloaded,
                                      const std::set<std::string>& textsBefore) {
    const std::string directory = window.编辑框_存放目录().text();
    std::vector<std::string> paths;
    if (isText(downloaded)) {
        paths.push_back(text::utf8FromGbk(downloaded));
    } else {
        const std::string folder = text::utf8FromGbk(directory);
        for (const std::string& name : textFilesIn(directory))
            if (!textsBefore.contains(name)) paths.push_back(folder + "/" + name);
    }
    if (paths.empty()) return;
    std::optional<BookDetails> details;
    if (bookDetails_) {
        details = bookDetails_();
        // The detail view may show another book by now.
        if (text::trimSpaces(details->title) != text::trimSpaces(window.title())) details.reset();
    }
    const BookChoice choice{window.选择框_转为UTF8().checked(), window.选择框_生成EPUB().checked()};
    const std::vector<book::ConvertResult> results = makeBooks(paths, choice, window.title(), details);
    window.标签_下载提示().setText(madeBooksText(results));
    for (const book::ConvertResult& result : results) {
        DownloadWindowNotice notice{DownloadWindowNotice::Kind::converted, DownloadFailure(), result};
        tell(notice);
    }
}

void DownloadWindowLogic::onBookOptionClicked(ui::DownloadControls& window) {
    // Remembered as soon as it changes; a settings file that cannot be
    // written only means the choice is not kept.
    saveBookChoice({window.选择框_转为UTF8().checked(), window.选择框_生成EPUB().checked()});
}

void DownloadWindowLogic::failed(ui::DownloadControls& window) {
    const DownloadFailure failure = downloader_.failure();
    window.时钟1().setPeriod(0);
    window.标签_下载提示().setText(describeFailureInChinese(failure));
    // Closes what prepare() may have left open; the next press opens afresh.
    downloader_.stop();
    downloading_ = false;
    state_.downloadRunning = false;
    tell({DownloadWindowNotice::Kind::failed, failure, {}});
}

void DownloadWindowLogic::tell(const DownloadWindowNotice& notice) const {
    if (noticeListener_) noticeListener_(notice);
}

void DownloadWindowLogic::finish(ui::DownloadControls& window) {
    downloader_.stop();
    state_.downloadFinished = true;
    downloading_ = false;
    state_.downloadRunning = false;
    window.时钟1().setPeriod(0);
    window.destroy();
}

void DownloadWindowLogic::onTick(ui::DownloadControls& window) {
    const std::int64_t received = downloader_.bytesReceived();
    const auto speed = static_cast<std::int64_t>(static_cast<double>(received - lastTickBytes_) / 1024.0);
    lastTickBytes_ = received;
    window.标签_下载速度().setText(u8"当前下载速度："_gbk + std::to_string(speed) + " KB/S");
    window.标签_下载进度().setText(u8"当前下载进度："_gbk + std::to_string(downloader_.percentDone()) + " %");
}

void DownloadWindowLogic::onCloseRequested(ui::DownloadControls& window) {
    const bool running = downloader_.isRunning();
    downloader_.stop();
    state_.downloadFinished = true;
    // A running transfer sees the stop before its next read and ends the
    // program through its exit routine; otherwise the window closes now.
    if (!running) window.destroy();
}

}  // namespace kestrune::download
