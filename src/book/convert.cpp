#include "book/convert.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "book/book_head.h"
#include "book/epub_writer.h"
#include "book/text_check.h"
#include "files/free_name.h"
#include "files/printable_name.h"
#include "platform/files.h"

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
        const bool ok = fd_ < 0 || platform::closeFile(fd_) == 0;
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
    if (!platform::rewind(fd)) return false;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const std::int64_t n = platform::readSome(fd, buffer.get(), kChunk);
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
            const std::int64_t n = platform::writeSome(fd_, rest.data(), rest.size());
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

// Bytes of the source a decoded unit stands for: two in UTF-16.
std::uint64_t unitBytes(Encoding encoding) {
    return encoding == Encoding::utf16le || encoding == Encoding::utf16be ? 2 : 1;
}

// The start of the file, decoded: enough to tell a text from binary before
// anything is written, and to find the lines a book opens with.
constexpr std::size_t kSampleBytes = 64 * 1024;
constexpr std::size_t kSampleLines = 64;

struct Sample {
    TextTally tally;
    std::vector<std::string> lines;  // the complete lines at its start
};

// false (errno set) on a read error.
bool readSample(int fd, const Detected& detected, Sample& sample) {
    if (!platform::rewind(fd)) return false;
    std::string bytes(kSampleBytes, '\0');
    std::size_t filled = 0;
    bool end = false;
    while (filled < bytes.size()) {
        const std::int64_t n = platform::readSome(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) return false;
        if (n == 0) {
            end = true;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    const std::string_view text = std::string_view(bytes).substr(std::min(detected.bomLength, bytes.size()));
    Decoder decoder(detected.encoding);
    std::string decoded;
    decoder.decode(text, decoded);
    if (end) decoder.finish(decoded);
    sample.tally.bytes = text.size();
    sample.tally.unreadable = (decoder.replaced() + controlCharacters(decoded)) * unitBytes(detected.encoding);

    LineSplitter splitter;
    bool whole = true;  // no line cut into pieces yet
    const auto take = [&](std::string_view line, bool ends) {
        whole = whole && ends;
        if (whole && sample.lines.size() < kSampleLines) sample.lines.emplace_back(line);
    };
    splitter.feed(decoded, take);
    if (end) splitter.finish(take);
    return true;
}

// An output being written, and whether it still is.
struct Output {
    Fd fd;
    std::string leaf;
    bool open = false;
};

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

    // Only ever a regular file. What is there is looked at before it is
    // opened (opening a device may do something of its own), and the open
    // waits for no pipe's writer: a FIFO given by mistake must not hang the
    // command. O_NONBLOCK means nothing to the reads of a regular file.
    const platform::PathKind kind = platform::kindOfPath(request.path);
    if (kind == platform::PathKind::folder || kind == platform::PathKind::other) return fail("not a regular file");
    Fd in(platform::openFile(request.path, platform::forReading));
    if (in.get() < 0) return fail("cannot read: " + errorText(errno));
    if (!platform::isRegularFile(in.get())) return fail("not a regular file");

    EncodingDetector detector;
    if (!readAll(in.get(), [&](std::string_view piece) { detector.feed(piece); }))
        return fail("cannot read: " + errorText(errno));
    const Detected detected = detector.result();
    result.encoding = detected.encoding;

    Sample sample;
    if (!readSample(in.get(), detected, sample)) return fail("cannot read: " + errorText(errno));
    const auto notText = [&](const TextTally& tally) {
        result.notText = true;
        result.unreadablePercent = unreadablePercent(tally);
        return fail(notATextReason(result.unreadablePercent));
    };
    if (!readsAsText(sample.tally)) return notText(sample.tally);

    const std::string directory = directoryOf(request.path);
    Fd dir(platform::openFolder(directory));
    if (dir.get() < 0) return fail("cannot open its folder: " + errorText(errno));

    // Names made from the file's name or the title follow the one rule for
    // such names (files/printable_name.h).
    const std::string stem = bookStem(request.path);
    files::FreeNames names;
    std::vector<std::string> errors;  // outputs that could not be made, each on its own
    const auto create = [&](Output& out, const std::string& leaf) {
        const files::CreatedFile f = names.create(dir.get(), leaf);
        if (f.fd < 0) {
            errors.push_back("cannot create " + leaf + ": " + errorText(f.error));
            return;
        }
        out.fd.adopt(f.fd);
        out.leaf = f.name;
        out.open = true;
    };
    // An output that failed goes, and only that one: the other may well be
    // whole (a text written in full beside an EPUB the disk had no room for).
    const auto drop = [&](Output& out, const std::string& why) {
        out.fd.reset();
        platform::removeFileIn(dir.get(), out.leaf);
        out.open = false;
        errors.push_back("cannot write " + out.leaf + ": " + why);
    };

    Output textOut;
    std::optional<TextOut> text;
    if (request.utf8) {
        create(textOut, files::printableName(stem) + ".utf8.txt");
        if (textOut.open) text.emplace(textOut.fd.get());
    }
    Output epubOut;
    std::unique_ptr<EpubWriter> epub;
    if (request.epub) {
        // The title and author given win; else what the book's head lines
        // say; else the title is the file's name.
        const BookHead head = request.title.empty() || request.author.empty() ? findBookHead(sample.lines) : BookHead{};
        const std::string title = !request.title.empty() ? request.title : !head.title.empty() ? head.title : stem;
        const std::string author = !request.author.empty() ? request.author : head.author;
        const std::string named = files::printableName(title) + ".epub";
        create(epubOut, usableLeaf(named) ? named : files::printableName(stem) + ".epub");
        if (epubOut.open) {
            epub = std::make_unique<EpubWriter>(
                epubOut.fd.get(), EpubDetails{title, author, request.introduction, request.cover,
                                              request.modified != 0 ? request.modified : std::time(nullptr)});
            result.coverLeftOut = epub->coverLeftOut();
        }
    }
    const auto removeAll = [&] {
        for (Output* out : {&textOut, &epubOut}) {
            if (!out->open) continue;
            out->fd.reset();
            platform::removeFileIn(dir.get(), out->leaf);
        }
    };
    const auto errorsSaid = [&] {
        std::string why;
        for (const std::string& e : errors) why += (why.empty() ? "" : "; ") + e;
        return why;
    };
    if (!text && !epub && !errors.empty()) return fail(errorsSaid());

    Decoder decoder(detected.encoding);
    LineSplitter lines;
    std::string decoded;
    std::size_t skip = detected.bomLength;
    TextTally whole;
    std::uint64_t controls = 0;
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
        whole.bytes += piece.size() - cut;
        decoded.clear();
        decoder.decode(piece.substr(cut), decoded);
        controls += controlCharacters(decoded);
        lines.feed(decoded, takeLine);
    });
    if (!read) {
        const int error = errno;
        removeAll();
        return fail("cannot read: " + errorText(error));
    }
    decoded.clear();
    decoder.finish(decoded);
    controls += controlCharacters(decoded);
    lines.feed(decoded, takeLine);
    lines.finish(takeLine);
    result.replaced = decoder.replaced();
    whole.unreadable = (result.replaced + controls) * unitBytes(detected.encoding);
    // The start read as text, the rest did not (a text with an archive
    // behind it): nothing of it is a book.
    if (!readsAsText(whole)) {
        removeAll();
        return notText(whole);
    }

    if (text) {
        if (!text->flush()) {
            drop(textOut, errorText(text->error()));
        } else if (!textOut.fd.reset()) {
            drop(textOut, errorText(errno));
        }
    }
    if (epub) {
        if (!epub->finish()) {
            drop(epubOut, errorText(epub->error()));
        } else if (!epubOut.fd.reset()) {
            drop(epubOut, errorText(errno));
        } else {
            result.tableOfContentsEntries = epub->tableOfContentsEntries();
            result.headings = epub->headings();
        }
    }
    for (const Output* out : {&textOut, &epubOut})
        if (out->open) result.written.push_back(joined(directory, out->leaf));
    if (!errors.empty()) return fail(errorsSaid());
    result.ok = true;
    return result;
}

}  // namespace kestrune::book
