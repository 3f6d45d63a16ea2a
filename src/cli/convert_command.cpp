#include "cli/convert_command.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "book/epub_writer.h"
#include "cli/output.h"

namespace kestrune::cli {

namespace {

// A cover picture larger than this is no cover (the detail view caps the
// pictures it fetches the same way).
constexpr std::streamoff kMaxCoverBytes = 10 << 20;

}  // namespace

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
    if (options.coverFile.empty()) return std::string();
    std::ifstream in(options.coverFile, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        std::cerr << "kestrune: --cover " << options.coverFile << ": cannot be read\n" << std::flush;
        return std::nullopt;
    }
    if (size > kMaxCoverBytes) {
        std::cerr << "kestrune: --cover " << options.coverFile << ": larger than 10 MiB\n" << std::flush;
        return std::nullopt;
    }
    in.seekg(0);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (book::pictureMediaType(bytes).empty()) {
        std::cerr << "kestrune: --cover " << options.coverFile << ": not a PNG or JPEG picture\n" << std::flush;
        return std::nullopt;
    }
    return bytes;
}

void printConverted(const book::ConvertResult& result, const std::string& from) {
    if (!result.ok) {
        std::cerr << "kestrune: " << result.error << '\n' << std::flush;
        return;
    }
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
    std::cout << std::flush;
}

void addConvertCommand(CLI::App& app, ConvertCommand& into) {
    into.command = app.add_subcommand(
        "convert", "Writes downloaded texts as UTF-8 text and as EPUB beside them (without --utf8 or --epub: both)");
    addBookOptions(*into.command, into.book, true);
    into.command->add_option("FILE", into.files, "The texts (GBK, Big5, UTF-8 or UTF-16)")->required();
}

int runConvertCommand(const ConvertCommand& convert) {
    const std::optional<std::string> cover = readCoverOption(convert.book);
    if (!cover) return 1;
    const bool both = !convert.book.utf8 && !convert.book.epub;
    int code = 0;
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
        if (!result.ok) code = 1;
    }
    return code;
}

}  // namespace kestrune::cli
