/*
 * Defines the `convert` command and the book options it shares with `download`, and runs the
 * command. The cover file is read once, judged once as a picture, and the same bytes go into every
 * ConvertRequest. Each file's ConvertResult becomes JSON lines on stdout, with its problems on
 * stderr. A failed file or an unusable cover makes the exit code 1, but every other file is still
 * converted.
 */
#include "cli/convert_command.h"

#include <cerrno>
#include <iostream>

#include "book/epub_writer.h"
#include "cli/output.h"
#include "platform/files.h"

namespace kestrune::cli {

namespace {

// A cover picture larger than this is no cover (the detail view caps the
// pictures it fetches the same way).
constexpr off_t kMaxCoverBytes = 10 << 20;

}  // namespace

// With withTitle false the caller registers its own --title. Every option writes straight into
// `into`, so `into` must outlive parsing.
void addBookOptions(CLI::App& command, BookOptions& into, bool withTitle) {
    command.add_flag("--utf8", into.utf8, "Also writes the text as UTF-8 beside it (NAME.utf8.txt)");
    command.add_flag("--epub", into.epub, "Also writes an EPUB beside it (TITLE.epub)");
    if (withTitle) command.add_option("--title", into.title, "The book's title (default: the file's name)");
    command.add_option("--author", into.author, "The book's author");
    command.add_option("--intro", into.introduction, "The book's introduction")->type_name("TEXT");
    command.add_option("--cover", into.coverFile, "A cover picture, PNG or JPEG (default: one drawn)")
        ->type_name("FILE");
}

std::optional<std::string> readCoverOption(const BookOptions& options) {
    // Without --cover the result is an empty string, not nullopt, so callers go on and the book
    // gets a drawn cover.
    if (options.coverFile.empty()) return std::string();
    const auto refuse = [&](const std::string& why) -> std::optional<std::string> {
        std::cerr << "kestrune: --cover " << options.coverFile << ": " << why << '\n' << std::flush;
        return std::nullopt;
    };
    // As for the texts: only a regular file, and a FIFO never waited on.
    const platform::PathKind kind = platform::kindOfPath(options.coverFile);
    // The path is looked at before it is opened so that a FIFO is never opened and waited on. The
    // open descriptor is checked again below, since the path can change between the two steps.
    if (kind == platform::PathKind::folder || kind == platform::PathKind::other) return refuse("not a regular file");
    const int fd = platform::openFile(options.coverFile, platform::forReading);
    if (fd < 0) return refuse("cannot be read");
    std::string bytes;
    const auto read = [&]() -> std::optional<std::string> {
        if (!platform::isRegularFile(fd)) return refuse("not a regular file");
        // The size check refuses a large file before any byte is read. The loop's own check
        // catches a file that grows past the cap while it is being read.
        if (platform::sizeOfFile(fd) > kMaxCoverBytes) return refuse("larger than 10 MiB");
        char buffer[64 * 1024];
        for (;;) {
            const std::int64_t n = platform::readSome(fd, buffer, sizeof buffer);
            if (n < 0) return refuse("cannot be read");
            if (n == 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
            // It grew while it was read.
            if (bytes.size() > static_cast<std::size_t>(kMaxCoverBytes)) return refuse("larger than 10 MiB");
        }
    };
    // The read runs in a lambda so that every outcome, a refusal or the bytes, passes through the
    // single closeFile below.
    std::optional<std::string> out = read();
    platform::closeFile(fd);
    return out;
}

void printConverted(const book::ConvertResult& result, const std::string& from) {
    for (const std::string& path : result.written) {
        nlohmann::json line = {{"written", path},
                               {"from", from},
                               {"encoding", std::string(book::encodingName(result.encoding))},
                               {"replaced", result.replaced}};
        if (path.ends_with(".epub")) {
            line["chapters"] = result.tableOfContentsEntries;
            line["headings"] = result.headings;
        }
        std::cout << jsonLine(line) << '\n';
    }
    // stdout is flushed before the stderr notes are written, so on a shared terminal the written
    // lines come first.
    std::cout << std::flush;
    if (result.coverLeftOut)
        std::cerr << "kestrune: " << from << ": its cover is not a PNG or JPEG picture; the book is made without it\n";
    // What was written is listed above even when the other output failed.
    if (!result.ok) std::cerr << "kestrune: " << result.error << '\n';
    std::cerr << std::flush;
}

void addConvertCommand(CLI::App& app, ConvertCommand& into) {
    into.command = app.add_subcommand(
        "convert", "Writes downloaded texts as UTF-8 text and as EPUB beside them (without --utf8 or --epub: both)");
    addBookOptions(*into.command, into.book, true);
    into.command->add_option("FILE", into.files, "The texts (GBK, Big5, UTF-8 or UTF-16)")->required();
}

int runConvertCommand(const ConvertCommand& convert) {
    std::optional<std::string> cover = readCoverOption(convert.book);
    if (!cover) return 1;
    // Neither flag means both outputs: a plain `convert a.txt` sets request.utf8 and request.epub
    // both true.
    const bool both = !convert.book.utf8 && !convert.book.epub;
    int code = 0;
    // Said once for all the books, each of which gets a drawn cover instead.
    if (!convert.book.coverFile.empty() && !book::usableCover(*cover)) {
        std::cerr << "kestrune: --cover " << convert.book.coverFile
                  << ": not a PNG or JPEG picture; the books are made without it\n"
                  << std::flush;
        // Clearing the bytes means no request carries the unusable picture.
        cover->clear();
        code = 1;
    }
    for (const std::string& file : convert.files) {
        book::ConvertRequest request;
        request.path = file;
        request.utf8 = convert.book.utf8 || both;
        request.epub = convert.book.epub || both;
        request.title = convert.book.title;
        request.author = convert.book.author;
        request.introduction = convert.book.introduction;
        request.cover = *cover;
        const book::ConvertResult result = book::convertBook(request);
        printConverted(result, file);
        // One failed file does not stop the loop. Once any file or the cover has failed, the code
        // stays 1.
        if (!result.ok) code = 1;
    }
    return code;
}

}  // namespace kestrune::cli
