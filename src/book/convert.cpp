#include "book/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "book/epub_writer.h"
#include "files/free_name.h"

namespace kestrune::book {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    bool reset() {
        const bool ok = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

std::string errorText(int error) { return std::strerror(error); }

// Reads the whole file from its start in pieces; false (errno set) on a
// read error.
template <typename Take>
bool readAll(int fd, Take take) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
}

// A buffered writer for the UTF-8 text.
class TextOut {
public:
    explicit TextOut(int fd) : fd_(fd) {}
    void append(std::string_view s) {
        buffer_ += s;
        if (buffer_.size() >= kChunk) flush();
    }
    bool flush() {
        std::string_view rest = buffer_;
        while (!failed_ && !rest.empty()) {
            const ssize_t n = ::write(fd_, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                error_ = errno;
                failed_ = true;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        buffer_.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    int fd_;
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0;
};

// Splits decoded text into lines: "\r\n", "\n" and a lone "\r" each end one.
// The sink gets (text, ends): a line longer than kLongestLine (a text that
// never breaks its lines) is handed over in pieces, cut between characters,
// ends false on all but the last, so memory stays bounded by then too.
constexpr std::size_t kLongestLine = 64 * 1024;

class LineSplitter {
public:
    template <typename Sink>
    void feed(std::string_view text, Sink sink) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (afterCr_ && c == '\n') {
                // The "\n" of a "\r\n" whose "\r" ended the line already.
                afterCr_ = false;
                start = i + 1;
                continue;
            }
            afterCr_ = false;
            if (c != '\n' && c != '\r') continue;
            emit(text.substr(start, i - start), sink);
            afterCr_ = c == '\r';
            start = i + 1;
        }
        partial_.append(text.substr(start));
        std::size_t taken = 0;
        while (partial_.size() - taken > kLongestLine) {
            // Up to the last character that starts before the limit.
            std::size_t cut = taken + kLongestLine;
            while (cut > taken && (static_cast<unsigned char>(partial_[cut]) & 0xC0) == 0x80) --cut;
            if (cut == taken) cut = taken + kLongestLine;  // no character starts there: not UTF-8 anyway
            sink(std::string_view(partial_).substr(taken, cut - taken), false);
            taken = cut;
        }
        partial_.erase(0, taken);
    }
    template <typename Sink>
    void finish(Sink sink) {
        if (!partial_.empty()) emit({}, sink);
    }

private:
    template <typename Sink>
    void emit(std::string_view piece, Sink& sink) {
        if (partial_.empty()) {
            sink(piece, true);
        } else {
            partial_.append(piece);
            sink(std::string_view(partial_), true);
            partial_.clear();
        }
    }
    std::string partial_;
    bool afterCr_ = false;  // the last piece ended in "\r": a "\n" first in the next belongs to it
};

bool usableLeaf(const std::string& leaf) {
    return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos &&
           leaf.find('\0') == std::string::npos && leaf.size() <= 200;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string joined(const std::string& directory, const std::string& leaf) {
    return directory == "." ? leaf : directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

}  // namespace

std::string bookStem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = leaf.rfind('.');
    if (dot != std::string::npos && dot > 0) leaf.erase(dot);
    return leaf;
}

ConvertResult convertBook(const ConvertRequest& request) {
    ConvertResult result;
    result.path = request.path;
    const auto fail = [&](std::string why) {
        result.ok = false;
        result.error = request.path + ": " + std::move(why);
        return result;
    };

    Fd in(::open(request.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (in.get() < 0) return fail("cannot read: " + errorText(errno));
    struct stat status {};
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return fail("not a regular file");

    EncodingDetector detector;
    if (!readAll(in.get(), [&](std::string_view piece) { detector.feed(piece); }))
        return fail("cannot read: " + errorText(errno));
    const Detected detected = detector.result();
    result.encoding = detected.encoding;

    const std::string directory = directoryOf(request.path);
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail("cannot open its folder: " + errorText(errno));

    files::FreeNames names;
    const std::string stem = bookStem(request.path);
    std::vector<std::string> created;  // leaves, removed again on failure
    const auto abandon = [&](std::string why) {
        for (const std::string& leaf : created) ::unlinkat(dir.get(), leaf.c_str(), 0);
        return fail(std::move(why));
    };

    Fd textFd;
    std::optional<TextOut> text;
    if (request.utf8) {
        const files::CreatedFile f = names.create(dir.get(), stem + ".utf8.txt");
        if (f.fd < 0) return abandon("cannot create " + stem + ".utf8.txt: " + errorText(f.error));
        textFd.adopt(f.fd);
        created.push_back(f.name);
        text.emplace(textFd.get());
    }
    Fd epubFd;
    std::unique_ptr<EpubWriter> epub;
    if (request.epub) {
        const std::string title = request.title.empty() ? stem : request.title;
        const std::string leaf = (usableLeaf(title + ".epub") ? title : stem) + ".epub";
        const files::CreatedFile f = names.create(dir.get(), leaf);
        if (f.fd < 0) return abandon("cannot create " + leaf + ": " + errorText(f.error));
        epubFd.adopt(f.fd);
        created.push_back(f.name);
        epub = std::make_unique<EpubWriter>(epubFd.get(),
                                            EpubDetails{title, request.author, request.introduction, request.cover,
                                                        request.modified != 0 ? request.modified : std::time(nullptr)});
    }

    Decoder decoder(detected.encoding);
    LineSplitter lines;
    std::string decoded;
    std::size_t skip = detected.bomLength;
    const auto takeLine = [&](std::string_view line, bool ends) {
        if (text) {
            text->append(line);
            if (ends) text->append("\n");
        }
        // A piece of an overlong line is a paragraph of its own.
        if (epub) epub->line(line);
    };
    const bool read = readAll(in.get(), [&](std::string_view piece) {
        const std::size_t cut = std::min(skip, piece.size());
        skip -= cut;
        decoded.clear();
        decoder.decode(piece.substr(cut), decoded);
        lines.feed(decoded, takeLine);
    });
    if (!read) return abandon("cannot read: " + errorText(errno));
    decoded.clear();
    decoder.finish(decoded);
    lines.feed(decoded, takeLine);
    lines.finish(takeLine);
    result.replaced = decoder.replaced();

    if (text && (!text->flush() || !textFd.reset()))
        return abandon("cannot write " + created.front() + ": " + errorText(text->failed() ? text->error() : errno));
    if (epub) {
        if (!epub->finish()) return abandon("cannot write " + created.back() + ": " + errorText(epub->error()));
        if (!epubFd.reset()) return abandon("cannot write " + created.back() + ": " + errorText(errno));
        result.tableOfContentsEntries = epub->tableOfContentsEntries();
        result.headings = epub->headings();
    }
    for (const std::string& leaf : created) result.written.push_back(joined(directory, leaf));
    result.ok = true;
    return result;
}

}  // namespace kestrune::book
