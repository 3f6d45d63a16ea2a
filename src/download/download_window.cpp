#include "download/download_window.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "files/printable_name.h"
#include "platform/files.h"
#include "platform/system.h"
#include "text/gbk.h"
#include "ui/download_layout.h"

namespace kestrune::download {

using namespace text::literals;

namespace {

constexpr int kFinalCaptionMilliseconds = 3000;
constexpr int kTickMilliseconds = 1000;

const std::string& chooserTitle() { return u8"选择存放位置"_gbk; }
const std::string& doneCaption() { return u8"完成"_gbk; }
const std::string& failedCaption() { return u8"失败"_gbk; }
const std::string& workingCaption() { return u8"下载"_gbk; }

bool isDirectory(const std::string& gbkPath) {
    return !gbkPath.empty() && platform::folderExists(text::utf8FromGbk(gbkPath));
}

void setInitialContent(ui::DownloadControls& window, const std::string& directory) {
    window.标签1().setText(u8"下载地址："_gbk);
    window.标签2().setText(u8"存放目录："_gbk);
    window.标签3().setText(u8"下载进度："_gbk);
    window.超级按钮_浏览文件夹().setText(u8"浏览"_gbk);
    window.超级按钮_下载().setText(workingCaption());
    window.编辑框_存放目录().setText(directory);
    window.选择框_转为UTF8().setText(u8"转为 UTF-8"_gbk);
    window.选择框_生成EPUB().setText(u8"生成 EPUB"_gbk);
    const BookChoice choice = loadBookChoice();
    window.选择框_转为UTF8().setChecked(choice.utf8);
    window.选择框_生成EPUB().setChecked(choice.epub);
}

// The archiver's list: a name a line, "\\" and "\n" standing for a
// backslash and a line break in a name.
std::vector<std::string> listedNames(const std::string& listing) {
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const char c = listing[i];
        if (c == '\n') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else if (c == '\\' && i + 1 < listing.size()) {
            const char next = listing[++i];
            name += next == 'n' ? '\n' : next;
        } else {
            name += c;
        }
    }
    return names;
}

// The archiver's reasons, without the name it puts before each line.
std::string problemOf(const std::string& errText) {
    std::string problem;
    std::size_t at = 0;
    for (int lines = 0; at < errText.size() && lines < 3; ++lines) {
        const std::size_t end = std::min(errText.find('\n', at), errText.size());
        std::string line = errText.substr(at, end - at);
        if (line.starts_with("kestrune-unpack: ")) line.erase(0, 17);
        if (!line.empty()) problem += (problem.empty() ? "" : "; ") + line;
        at = end + 1;
    }
    return problem;
}

}  // namespace

const std::string& fileChangedText() { return u8"服务器上的文件已更改，重新下载"_gbk; }

std::string defaultDownloadDirectory() { return text::gbkFromUtf8(platform::defaultDownloadFolder()); }

UnpackOutcome runUnpacker(const std::string& archiver, const std::string& archive, const std::string& directory) {
    UnpackOutcome outcome;
    const std::string program = text::utf8FromGbk(archiver);
    const std::string archivePath = text::utf8FromGbk(archive);
    const std::string directoryPath = text::utf8FromGbk(directory);

    constexpr std::size_t kOutCap = std::size_t{64} << 20;
    constexpr std::size_t kErrCap = std::size_t{64} << 10;
    const platform::ChildOutcome child =
        platform::runAndCapture(program, {archivePath, directoryPath}, kOutCap, kErrCap);
    if (!child.started) {
        outcome.problem = "cannot start " + program + ": " + child.startProblem;
        return outcome;
    }
    if (!child.waitProblem.empty()) {
        outcome.problem = "lost the archiver: " + child.waitProblem;
        return outcome;
    }
    const std::string& listing = child.out;
    const std::string& errText = child.err;
    outcome.written = listedNames(listing);
    if (child.signalled) {
        outcome.problem = "the archiver ended on signal " + std::to_string(child.signal);
    } else if (child.exitCode != 0) {
        outcome.problem = problemOf(errText);
        if (outcome.problem.empty())
            outcome.problem = "the archiver failed (exit status " + std::to_string(child.exitCode) + ")";
    } else {
        outcome.ok = true;
    }
    return outcome;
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
    // One level, always the default directory, whatever the box shows later;
    // a failure is not reported (a later prepare then fails).
    platform::makeFolder(text::utf8FromGbk(options_.defaultDirectory), false);
    // The folder chosen last time, while it is there.
    const std::string remembered = loadChosenFolder();
    setInitialContent(window, isDirectory(remembered) ? remembered : options_.defaultDirectory);
    state_.downloadDirectory = window.编辑框_存放目录().text();
    state_.downloadFinished = false;
    lastTickBytes_ = 0;
    downloading_ = false;
}

void DownloadWindowLogic::onBrowse(ui::DownloadControls& window) {
    state_.downloadDirectory = desktop_.chooseFolder(chooserTitle(), window.编辑框_存放目录().text());
    if (state_.downloadDirectory.empty()) return;
    window.编辑框_存放目录().setText(state_.downloadDirectory);
    // Remembered for the next window; a settings file that cannot be
    // written only means it is not.
    saveChosenFolder(state_.downloadDirectory);
}

void DownloadWindowLogic::onDownload(ui::DownloadControls& window) {
    // A press handled inside the running transfer is ignored.
    if (downloading_) return;
    downloading_ = true;
    state_.downloadRunning = true;
    // A press starts afresh: an earlier "失败" is not this attempt's.
    window.超级按钮_下载().setText(workingCaption());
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
        [this, &window](const Restart& restart) {
            window.标签_下载提示().setText(describeRestartInChinese(restart));
            DownloadWindowNotice notice;
            notice.kind = DownloadWindowNotice::Kind::restarted;
            notice.restart = restart;
            tell(notice);
        });
    if (complete) {
        window.多功能条_下载进度().setPosition(100);
        const std::string directory = window.编辑框_存放目录().text();
        // Named by the rule the downloader named the file by.
        const std::string archive =
            directory + "/" + text::gbkFromUtf8(files::printableName(text::utf8FromGbk(window.title() + ".rar")));
        const std::string held = text::utf8FromGbk(path);
        const bool makeBooks = window.选择框_转为UTF8().checked() || window.选择框_生成EPUB().checked();
        std::vector<std::string> texts;
        // Only our own file is unpacked: a TITLE.rar beside a .txt download
        // is another download's business.
        const bool isArchive = path == archive;
        if (isArchive) {
            const UnpackOutcome unpacked = runUnpacker(options_.archiver, archive, directory);
            if (!unpacked.ok) {
                unpackFailed(window, text::gbkFromUtf8(unpacked.problem));
                return;
            }
            const std::string folder = text::utf8FromGbk(directory);
            for (const std::string& name : unpacked.written)
                if (isBookText(name)) texts.push_back(folder + "/" + name);
        } else if (isBookText(held)) {
            texts.push_back(held);
        }
        if (makeBooks) makeBooksOf(window, texts, held);
        // Gone only now, under the lock: until then no second download of
        // it can begin.
        if (isArchive) platform::removeFile(held);
        window.超级按钮_下载().setText(doneCaption());
    } else if (downloader_.failure().kind != DownloadFailure::Kind::stopped) {
        failed(window);
        return;
    }
    // Complete, or stopped by a close (which ended the program).
    desktop_.holdDisplay(kFinalCaptionMilliseconds);
    finish(window);
}

void DownloadWindowLogic::makeBooksOf(ui::DownloadControls& window, const std::vector<std::string>& texts,
                                      const std::string& held) {
    if (texts.empty()) return;
    std::optional<BookDetails> details;
    if (bookDetails_) {
        details = bookDetails_();
        // The detail view may show another book by now.
        if (text::trimSpaces(details->title) != text::trimSpaces(window.title())) details.reset();
    }
    const BookChoice choice{window.选择框_转为UTF8().checked(), window.选择框_生成EPUB().checked()};
    const std::vector<book::ConvertResult> results = makeBooks(texts, choice, window.title(), details, held);
    window.标签_下载提示().setText(madeBooksText(results));
    for (const book::ConvertResult& result : results) {
        DownloadWindowNotice notice;
        notice.kind = DownloadWindowNotice::Kind::converted;
        notice.converted = result;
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
    window.标签_下载提示().setText(describeFailureInChinese(failure));
    standBy(window);
    DownloadWindowNotice notice;
    notice.kind = DownloadWindowNotice::Kind::failed;
    notice.failure = failure;
    tell(notice);
}

void DownloadWindowLogic::unpackFailed(ui::DownloadControls& window, const std::string& problem) {
    // The transfer is whole but the book is not there: not "完成". Pressing
    // 下载 again would unpack the same archive the same way, so the caption
    // is the one for a download that could not be done.
    window.超级按钮_下载().setText(failedCaption());
    window.标签_下载提示().setText(u8"解压失败："_gbk + problem + u8"，压缩包已保留"_gbk);
    standBy(window);
    DownloadWindowNotice notice;
    notice.kind = DownloadWindowNotice::Kind::unpackFailed;
    notice.unpackProblem = problem;
    tell(notice);
}

void DownloadWindowLogic::standBy(ui::DownloadControls& window) {
    window.时钟1().setPeriod(0);
    // Closes what prepare() may have left open; the next press opens afresh.
    downloader_.stop();
    downloader_.releaseTarget();
    downloading_ = false;
    state_.downloadRunning = false;
}

void DownloadWindowLogic::tell(const DownloadWindowNotice& notice) const {
    if (noticeListener_) noticeListener_(notice);
}

void DownloadWindowLogic::finish(ui::DownloadControls& window) {
    downloader_.stop();
    downloader_.releaseTarget();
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
