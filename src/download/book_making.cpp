#include "download/book_making.h"

#include <fstream>
#include <functional>

#include "book/text_check.h"
#include "files/file_lock.h"
#include "files/replace_file.h"
#include "platform/files.h"
#include "sources/placeholder_cover.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::download {

using namespace text::literals;

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What download.conf holds.
struct DownloadSettings {
    BookChoice choice;
    std::string folder;  // UTF-8
};

std::string settingsFolder() { return ui::configDirectory(); }

DownloadSettings readSettings(const std::string& path) {
    DownloadSettings settings;
    std::ifstream in(platform::pathFromUtf8(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line == "utf8=1") settings.choice.utf8 = true;
        if (line == "epub=1") settings.choice.epub = true;
        if (line.starts_with("folder=") && line.size() > 7) settings.folder = line.substr(7);
    }
    return settings;
}

// Reads the settings, lets change alter them and writes them back, under the
// settings folder's lock: two windows (or programs) changing one line each
// keep each other's.
bool changeSettings(const std::function<void(DownloadSettings&)>& change) {
    const std::string folder = settingsFolder();
    if (folder.empty()) return false;
    // The folders up to it: ~/.config may not be there yet.
    for (std::size_t at = 1; (at = folder.find('/', at)) != std::string::npos; ++at)
        platform::makeFolder(folder.substr(0, at), true);
    platform::makeFolder(folder, true);
    const std::optional<files::FolderLock> lock = files::FolderLock::acquire(folder);
    if (!lock) return false;
    const std::string path = folder + "/download.conf";
    DownloadSettings settings = readSettings(path);
    change(settings);
    std::string text =
        "utf8=" + std::string(settings.choice.utf8 ? "1" : "0") + "\nepub=" + (settings.choice.epub ? "1" : "0") + "\n";
    if (!settings.folder.empty()) text += "folder=" + settings.folder + "\n";
    return !files::replaceFile(path, text);
}

// A text opened for reading and locked against writers while it is read;
// the lock goes with the object.
class ReadLock {
public:
    explicit ReadLock(const std::string& path) {
        fd_ = platform::openFile(path, platform::forReading | platform::noFollow);
        if (fd_ < 0) return;
        if (!files::tryLockFile(fd_, files::LockKind::shared) || !files::stillNamedBy(fd_, path)) {
            busy_ = true;
            platform::closeFile(fd_);
            fd_ = -1;
        }
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
    ~ReadLock() {
        if (fd_ >= 0) platform::closeFile(fd_);
    }
    // Another download is writing it (a file that cannot be opened is left
    // to the conversion to say why).
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

}  // namespace

std::string bookChoicePath() {
    const std::string config = settingsFolder();
    return config.empty() ? config : config + "/download.conf";
}

BookChoice loadBookChoice() {
    const std::string path = bookChoicePath();
    if (path.empty()) return {};
    return readSettings(path).choice;
}

bool saveBookChoice(const BookChoice& choice) {
    return changeSettings([&](DownloadSettings& settings) { settings.choice = choice; });
}

std::string loadChosenFolder() {
    const std::string path = bookChoicePath();
    if (path.empty()) return {};
    return text::gbkFromUtf8(readSettings(path).folder);
}

bool saveChosenFolder(const std::string& folder) {
    const std::string utf8 = text::utf8FromGbk(folder);
    if (utf8.find_first_of("\r\n") != std::string::npos) return false;
    return changeSettings([&](DownloadSettings& settings) { settings.folder = utf8; });
}

bool isBookText(const std::string& name) {
    const std::string lower = lowerAscii(leafOf(name));
    if (lower.size() <= 4 || !lower.ends_with(".txt")) return false;
    // What a conversion wrote: NAME.utf8.txt, or NAME.utf8(N).txt where that
    // name was taken.
    std::string_view stem = std::string_view(lower).substr(0, lower.size() - 4);
    if (stem.ends_with(")")) {
        const std::size_t open = stem.rfind('(');
        if (open != std::string_view::npos && open + 2 < stem.size() &&
            stem.substr(open + 1, stem.size() - open - 2).find_first_not_of("0123456789") == std::string_view::npos)
            stem = stem.substr(0, open);
    }
    return !stem.ends_with(".utf8");
}

std::vector<book::ConvertResult> makeBooks(const std::vector<std::string>& paths, const BookChoice& choice,
                                           const std::string& title, const std::optional<BookDetails>& details,
                                           const std::string& held) {
    std::vector<book::ConvertResult> results;
    for (const std::string& path : paths) {
        std::optional<ReadLock> reading;
        if (path != held) reading.emplace(path);
        if (reading && reading->busy()) {
            book::ConvertResult busy;
            busy.path = path;
            busy.error = path + ": is being written by another download";
            results.push_back(std::move(busy));
            continue;
        }
        book::ConvertRequest request;
        request.path = path;
        request.utf8 = choice.utf8;
        request.epub = choice.epub;
        // Several texts: each is named by its own head lines, else its file.
        if (paths.size() == 1) request.title = text::utf8FromGbk(title);
        if (details) {
            request.author = text::utf8FromGbk(details->author);
            if (paths.size() == 1) request.introduction = text::utf8FromGbk(details->introduction);
            // The placeholder says "no cover": one is drawn with the title instead.
            if (details->cover != sources::placeholderCover()) request.cover = details->cover;
        }
        results.push_back(book::convertBook(request));
    }
    return results;
}

std::string madeBooksText(const std::vector<book::ConvertResult>& results) {
    std::string made;
    std::string failed;
    std::uint64_t replaced = 0;
    for (const book::ConvertResult& result : results) {
        // An output that was written stays and is named, also when the
        // other one failed.
        if (!result.ok) {
            const std::string why = result.notText
                                        ? result.path + ": " + book::notATextReasonInChinese(result.unreadablePercent)
                                        : result.error;
            failed += (failed.empty() ? "" : "; ") + why;
        }
        replaced += result.replaced;
        for (const std::string& path : result.written) made += (made.empty() ? "" : "、") + leafOf(path);
    }
    std::string text;
    if (!made.empty()) text = "已生成：" + made;
    if (replaced > 0) text += "（" + std::to_string(replaced) + " 处无法识别的字节已标为 U+FFFD）";
    if (!failed.empty()) text += (text.empty() ? "" : "；") + std::string("未能转换：") + failed;
    return text::gbkFromUtf8(text);
}

}  // namespace kestrune::download
