/*
 * Helpers the book tests share: files written to and read back from a temporary folder, text
 * converted from UTF-8 to GB18030 or Big5 with iconv, the entries of an EPUB read with libarchive,
 * and a run of the epubcheck tool over a copy of a book. The EPUB readers report a file that does
 * not open with an empty result, and epubcheck reports one with an unclean result. The encoding
 * conversion, by contrast, throws.
 */
#include "book_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrune::book::testing {

namespace fs = std::filesystem;

std::string TemporaryFolder::write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path() / name;
    // The stream is binary, so the bytes go in unchanged, and an existing file of that name is
    // replaced.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as binary; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

std::string convert(const std::string& text, const char* to) {
    // Converts from UTF-8 to the named encoding in a single iconv call.
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    // Leaves room for four output bytes per input byte, plus sixteen; the unused end is cut off
    // after the call.
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // A bad UTF-8 sequence, or a character the target encoding lacks, makes iconv fail, and the
    // whole conversion then throws.
    if (r == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("cannot convert to ") + to);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string gb18030(const std::string& utf8) { return convert(utf8, "GB18030"); }
std::string big5(const std::string& utf8) { return convert(utf8, "BIG5"); }

std::vector<ZipEntry> epubEntries(const fs::path& path) {
    std::vector<ZipEntry> entries;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // A file that does not open as a ZIP gives no entries at all.
    if (archive_read_open_filename(a, path.c_str(), 64 * 1024) == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            ZipEntry entry{archive_entry_pathname(e), {}};
            std::array<char, 65536> buffer{};
            la_ssize_t n = 0;
            // Each entry's data is read in 64 KiB chunks until the reader returns zero or less.
            while ((n = archive_read_data(a, buffer.data(), buffer.size())) > 0)
                entry.data.append(buffer.data(), static_cast<std::size_t>(n));
            entries.push_back(std::move(entry));
        }
    }
    archive_read_free(a);
    return entries;
}

std::map<std::string, std::string> epubFiles(const fs::path& path) {
    std::map<std::string, std::string> files;
    // A name that occurs twice keeps the data of its last entry.
    for (ZipEntry& e : epubEntries(path)) files[e.name] = std::move(e.data);
    return files;
}

EpubCheck runEpubcheck(const fs::path& path) {
    EpubCheck check;
    // Java reads file names in the locale's encoding, and the tests run
    // under LANG=C: the book is checked under a plain ASCII name.
    const TemporaryFolder folder;
    const fs::path copy = folder.path() / "book.epub";
    std::error_code error;
    // A failed copy leaves clean false and puts the reason in the report.
    if (!fs::copy_file(path, copy, error)) {
        check.report = "cannot copy " + path.string() + ": " + error.message();
        return check;
    }
    // stderr is folded into the report, so messages printed there are searched too.
    const std::string command = "java -jar /usr/share/java/epubcheck.jar '" + copy.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return check;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) check.report.append(buffer.data(), n);
    const int status = pclose(pipe);
    // Clean needs a normal exit with status 0 and both summary lines present in the report.
    check.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                  check.report.find("No errors or warnings detected.") != std::string::npos &&
                  check.report.find("Messages: 0 fatals / 0 errors / 0 warnings") != std::string::npos;
    return check;
}

}  // namespace kestrune::book::testing
