#include "download/book_making.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sources/placeholder_cover.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::download {

using namespace text::literals;

namespace {

bool endsWithTxt(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".txt";
}

std::string leafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string bookChoicePath() {
    const std::string config = ui::configDirectory();
    return config.empty() ? config : config + "/download.conf";
}

BookChoice loadBookChoice() {
    BookChoice choice;
    const std::string path = bookChoicePath();
    if (path.empty()) return choice;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "utf8=1") choice.utf8 = true;
        if (line == "epub=1") choice.epub = true;
    }
    return choice;
}

bool saveBookChoice(const BookChoice& choice) {
    const std::string path = bookChoicePath();
    if (path.empty()) return false;
    // The folders up to it: ~/.config may not be there yet.
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at)
        ::mkdir(path.substr(0, at).c_str(), 0700);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "utf8=" << (choice.utf8 ? 1 : 0) << "\nepub=" << (choice.epub ? 1 : 0) << "\n";
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::set<std::string> textFilesIn(const std::string& directory) {
    std::set<std::string> names;
    const std::string path = text::utf8FromGbk(directory);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!endsWithTxt(name)) continue;
        struct stat status {};
        if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            names.insert(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<book::ConvertResult> makeBooks(const std::vector<std::string>& paths, const BookChoice& choice,
                                           const std::string& title, const std::optional<BookDetails>& details) {
    std::vector<book::ConvertResult> results;
    for (const std::string& path : paths) {
        book::ConvertRequest request;
        request.path = path;
        request.utf8 = choice.utf8;
        request.epub = choice.epub;
        request.title = paths.size() == 1 ? text::utf8FromGbk(title) : book::bookStem(path);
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
        if (!result.ok) {
            failed += (failed.empty() ? "" : "; ") + result.error;
            continue;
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
