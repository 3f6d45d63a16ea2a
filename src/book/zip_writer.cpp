/*
 * Streams ZIP entries straight to a file descriptor: each add writes a local header and the
 * entry's bytes at once and keeps only name, CRC, sizes and offset, from which finish writes the
 * central directory and the end record. offset_ counts every byte written, so each entry's offset
 * and the directory's start are known without seeking. After the first failure every call returns
 * false and error() keeps that failure's errno.
 */
#include "book/zip_writer.h"

#include <zlib.h>

#include <cerrno>
#include <limits>

#include "platform/files.h"

namespace kestrune::book {

namespace {

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The largest size or offset the 32-bit fields of a ZIP without ZIP64 can record.
constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ZipWriter::ZipWriter(int fd, std::uint16_t dosTime, std::uint16_t dosDate)
    : fd_(fd), dosTime_(dosTime), dosDate_(dosDate) {}

bool ZipWriter::fail(int error) {
    if (!failed_) error_ = error;
    failed_ = true;
    return false;
}

bool ZipWriter::write(std::string_view bytes) {
    if (failed_) return false;
    while (!bytes.empty()) {
        const std::int64_t n = platform::writeSome(fd_, bytes.data(), bytes.size());
        // A write that returns 0 sets no errno, so it is reported as EIO.
        if (n <= 0) return fail(n == 0 ? EIO : errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ZipWriter::addStored(std::string_view name, std::string_view data) { return add(name, data, data, 0); }

bool ZipWriter::addDeflated(std::string_view name, std::string_view data) {
    z_stream z{};
    if (failed_) return false;
    // Window bits -15 give raw deflate without zlib header or checksum, the form ZIP method 8
    // holds; level 6, memory level 8.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail(ENOMEM);
    // deflateBound makes the buffer large enough for a single Z_FINISH call; any status other than
    // Z_STREAM_END is a failure.
    compressed_.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(compressed_.data());
    z.avail_out = static_cast<uInt>(compressed_.size());
    const int status = deflate(&z, Z_FINISH);
    compressed_.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) return fail(EIO);
    return add(name, data, compressed_, 8);
}

bool ZipWriter::add(std::string_view name, std::string_view data, std::string_view stored, std::uint16_t method) {
    if (failed_) return false;
    // Refused before anything is written: 30 is the fixed local-header size before the name, so
    // this checks where the entry would end.
    if (data.size() > kLimit || offset_ + stored.size() + name.size() + 30 > kLimit) return fail(EFBIG);
    Entry e;
    e.name = std::string(name);
    e.crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    e.compressedSize = static_cast<std::uint32_t>(stored.size());
    e.size = static_cast<std::uint32_t>(data.size());
    e.method = method;
    // Where this entry's local header starts, which the central directory points back to.
    e.offset = static_cast<std::uint32_t>(offset_);

    std::string header;
    put32(header, 0x04034b50);
    put16(header, 20);  // version needed: 2.0
    put16(header, 0);   // flags
    put16(header, e.method);
    put16(header, dosTime_);
    put16(header, dosDate_);
    put32(header, e.crc);
    put32(header, e.compressedSize);
    put32(header, e.size);
    put16(header, static_cast<std::uint32_t>(e.name.size()));
    put16(header, 0);  // no extra field
    header += e.name;
    // The entry is recorded only after both writes succeed, so the directory never names a
    // half-written entry.
    if (!write(header) || !write(stored)) return false;
    entries_.push_back(std::move(e));
    return true;
}

bool ZipWriter::finish() {
    const std::uint64_t start = offset_;
    std::string directory;
    for (const Entry& e : entries_) {
        put32(directory, 0x02014b50);
        put16(directory, 0x0314);  // made by: Unix, 2.0
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, e.method);
        put16(directory, dosTime_);
        put16(directory, dosDate_);
        put32(directory, e.crc);
        put32(directory, e.compressedSize);
        put32(directory, e.size);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // External attributes: Unix mode 0100644, a regular rw-r--r-- file, in the high 16 bits.
        put32(directory, 0100644u << 16);
        put32(directory, e.offset);
        directory += e.name;
    }
    // Checked after the directory is built, so a failed writer writes nothing more here.
    if (failed_) return false;
    // More than 65,535 entries, or a directory ending past 4 GiB, cannot be recorded without
    // ZIP64.
    if (entries_.size() > 0xFFFF || start + directory.size() > kLimit) return fail(EFBIG);
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(entries_.size()));
    put16(end, static_cast<std::uint32_t>(entries_.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(start));
    put16(end, 0);
    return write(directory) && write(end);
}

}  // namespace kestrune::book
