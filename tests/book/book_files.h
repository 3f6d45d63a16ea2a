// What the book tests share: a folder of their own that goes when the test
// ends, files written into it and read back, and an EPUB's entries.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace kestrune::book::testing {

class TemporaryFolder {
public:
    const std::filesystem::path& path() const { return directory_.path; }
    // Writes bytes to the file name inside the folder; its path as UTF-8.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    kestrune::testing::TemporaryDirectory directory_{"kestrune-book"};
};

std::string readFile(const std::filesystem::path& path);
// "text" from UTF-8 to GBK (GB18030 for what GBK lacks).
std::string gb18030(const std::string& utf8);
std::string big5(const std::string& utf8);

struct ZipEntry {
    std::string name;
    std::string data;
};
// Every entry of an EPUB, in the order of the file; empty when it does not read.
std::vector<ZipEntry> epubEntries(const std::filesystem::path& path);
std::map<std::string, std::string> epubFiles(const std::filesystem::path& path);

// Runs epubcheck over one EPUB: its whole report, and whether it found no
// error and no warning (fatal or usage errors count as errors).
struct EpubCheck {
    bool clean = false;
    std::string report;
};
EpubCheck runEpubcheck(const std::filesystem::path& path);

}  // namespace kestrune::book::testing
