#include "download/download_window.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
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
const std::string& workingCaption() { return u8"下载"_gbk; }

bool isDirectory(const std::string& gbkPath) {
    struct stat status {};
    return !gbkPath.empty() && ::stat(text::utf8FromGbk(gbkPath).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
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

// Reads what a child writes to its two pipes until both end; each is kept
// up to a cap (the rest is read and dropped, so the child never blocks).
void readBoth(int out, int err, std::string& outText, std::string& errText) {
    constexpr std::size_t kOutCap = std::size_t{64} << 20;
    constexpr std::size_t kErrCap = std::size_t{64} << 10;
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&outText, &errText};
    const std::size_t caps[2] = {kOutCap, kErrCap};
    char buffer[65536];
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            const std::size_t room = caps[i] - std::min(caps[i], texts[i]->size());
            texts[i]->append(buffer, std::min(room, static_cast<std::size_t>(n)));
        }
    }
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

std::string defaultDownloadDirectory() {
    const char* home = std::getenv("HOME");
    const std::string base = home != nullptr && *home != '\0' ? text::gbkFromUtf8(home) : std::string(".");
    return base + u8"/全本小说下载目录"_gbk;
}

UnpackOutcome runUnpacker(const std::string& archiver, const std::string& archive, const std::string& directory) {
    UnpackOutcome outcome;
    const std::string program = text::utf8FromGbk(archiver);
    const std::string archivePath = text::utf8FromGbk(archive);
    const std::string directoryPath = text::utf8FromGbk(directory);

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        outcome.problem = "cannot start the archiver: " + std::generic_category().message(errno);
        for (const int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(archivePath.c_str()),
                               const_cast<char*>(directoryPath.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    std::string listing, errText;
    if (spawned == 0) readBoth(out[0], err[0], listing, errText);
    ::close(out[0]);
    ::close(err[0]);
    if (spawned != 0) {
        outcome.problem = "cannot start " + program + ": " + std::generic_category().message(spawned);
        return outcome;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.problem = "lost the archiver: " + std::generic_category().message(errno);
            return outcome;
        }
    }
    outcome.written = listedNames(listing);
    if (WIFSIGNALED(status)) {
        outcome.problem = "the archiver ended on signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.problem = problemOf(errText);
        if (outcome.problem.empty())
            outcome.problem = "the archiver failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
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
    ::mkdir(text::utf8FromGbk(options_.defaultDirectory).c_str(), 0755);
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
        if (isArchive) ::unlink(held.c_str());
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
