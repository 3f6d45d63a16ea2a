// A small ZIP writer for the EPUB container: entries go out one after the
// other as they are made, each whole in memory only while it is written, so
// a book of thousands of chapters never sits in memory at once.
//
// The EPUB rules it keeps: an entry may be stored (the mimetype, which must
// come first, uncompressed and without an extra field) or deflated; names
// are ASCII paths; no extra fields, no data descriptors, no ZIP64 (an EPUB
// past 4 GiB is refused).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::book {

class ZipWriter {
public:
    // fd: a new, empty file open for writing; the writer does not close it.
    // dosTime/dosDate: the modification time every entry gets.
    ZipWriter(int fd, std::uint16_t dosTime, std::uint16_t dosDate);

    bool addStored(std::string_view name, std::string_view data);
    bool addDeflated(std::string_view name, std::string_view data);
    // Writes the central directory. False when any write failed; errno says why.
    bool finish();
    bool failed() const { return failed_; }
    // errno of the first failure.
    int error() const { return error_; }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t size = 0;
        std::uint16_t method = 0;
        std::uint32_t offset = 0;
    };
    bool add(std::string_view name, std::string_view data, std::string_view stored, std::uint16_t method);
    bool write(std::string_view bytes);
    bool fail(int error);

    int fd_;
    std::uint16_t dosTime_;
    std::uint16_t dosDate_;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
    int error_ = 0;
    std::vector<Entry> entries_;
    std::string compressed_;  // reused between entries
};

}  // namespace kestrune::book
