/*
 * Walks the headers of a RAR 5 archive forward from the byte after the signature, checks each
 * header's own CRC32 and records in end_ why the walk stopped. The constructor leaves end_ at
 * Walking only when the signature is at 0. nextFileHeader reads a header's size, reads and checks
 * the header, and moves next_ past it and its data area. It returns only file headers, whose
 * fields and extra records it reads through Fields, a reader whose bounds fail for good. stop
 * records the reason, and the loop condition then makes every later call return nothing.
 */
#include "unpack/rar5_headers.h"

#include "platform/files.h"
#include "unpack/rar4_headers.h"

#include <algorithm>
#include <cstring>

namespace kestrune::unpack {
namespace {

constexpr char kSignature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// A header is at most 2 MiB (its size field may still be written with more
// bytes than the value needs).
constexpr std::uint64_t kMaxHeaderSize = 2u << 20;
// The most bytes the header size may take when read as a variable-length integer.
constexpr std::size_t kMaxSizeFieldBytes = 10;

constexpr std::uint64_t kFileHeader = 2;
constexpr std::uint64_t kEncryptionHeader = 4;
constexpr std::uint64_t kEndHeader = 5;
constexpr std::uint64_t kHasExtraArea = 0x0001;
constexpr std::uint64_t kHasDataArea = 0x0002;
constexpr std::uint64_t kSplitBefore = 0x0008;
constexpr std::uint64_t kSplitAfter = 0x0010;
constexpr std::uint64_t kFileIsDirectory = 0x0001;
constexpr std::uint64_t kFileHasTime = 0x0002;
constexpr std::uint64_t kFileHasCrc = 0x0004;
constexpr std::uint64_t kFileSizeUnknown = 0x0008;
constexpr std::uint64_t kEncryptionRecord = 0x01;
constexpr std::uint64_t kRedirectionRecord = 0x05;

std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads up to size bytes; how many there were.
std::size_t readAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t n = platform::readAt(fd, offset + done, out + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Reading fields out of one header; any read past its end fails the reader
// for good.
class Fields {
public:
    Fields(const unsigned char* p, std::size_t size) : p_(p), end_(p + size) {}
    bool ok() const { return ok_; }
    // After a failure left() reports 0, so every later read fails too and gives 0 or an empty
    // string.
    std::size_t left() const { return ok_ ? static_cast<std::size_t>(end_ - p_) : 0; }
    const unsigned char* here() const { return p_; }

    // Seven bits a byte, lowest first, while the top bit is set: 81 01 gives 1 + (1 << 7) = 129.
    // The tenth byte may hold only bit 63, and a value running past maxBytes or the end fails.
    std::uint64_t vint(std::size_t maxBytes = 10) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < maxBytes && ok_ && p_ < end_; ++i) {
            const unsigned char byte = *p_++;
            if (i == 9 && byte > 1) break;  // past 64 bits
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80)) return value;
        }
        ok_ = false;
        return 0;
    }
    std::uint32_t u32() {
        if (left() < 4) return fail();
        const std::uint32_t v = le32(p_);
        p_ += 4;
        return v;
    }
    std::string bytes(std::uint64_t size) {
        if (size > left()) {
            fail();
            return {};
        }
        std::string out(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(size));
        p_ += size;
        return out;
    }
    void skip(std::uint64_t size) {
        if (size > left())
            fail();
        else
            p_ += size;
    }

private:
    std::uint32_t fail() {
        ok_ = false;
        return 0;
    }
    const unsigned char* p_;
    const unsigned char* end_;
    bool ok_ = true;
};

}  // namespace

Rar5Headers::Rar5Headers(int fd) : fd_(fd) {
    unsigned char signature[sizeof kSignature];
    if (readAt(fd_, 0, signature, sizeof signature) != sizeof signature ||
        std::memcmp(signature, kSignature, sizeof signature) != 0)
        end_ = End::Unknown;
}

// end_ leaves Walking here, which ends the loop in nextFileHeader for this and every later call.
std::optional<Rar5FileHeader> Rar5Headers::stop(End why) {
    end_ = why;
    return std::nullopt;
}

Rar5Headers::End Rar5Headers::walkToEnd() {
    // Drains every file header, leaving end_ with the reason the walk stopped.
    while (nextFileHeader()) {
    }
    return end_;
}

std::optional<Rar5FileHeader> Rar5Headers::nextFileHeader() {
    // A header: CRC32 of what follows it up to the end of the extra area, the
    // size of the header from its type on, the type, flags, the extra area
    // size and data area size when flagged, the type's fields, the extra
    // area; then the data area.
    while (end_ == End::Walking) {
        const std::uint64_t at = next_;
        unsigned char start[4 + kMaxSizeFieldBytes];
        const std::size_t got = readAt(fd_, at, start, sizeof start);
        // The size field starts after the 4 CRC bytes. min keeps a read of fewer than 4 bytes near
        // the end of the file from giving a negative span.
        Fields sizeField(start + std::min<std::size_t>(got, 4), got - std::min<std::size_t>(got, 4));
        const std::uint64_t size = sizeField.vint(kMaxSizeFieldBytes);
        // A size that does not decode from a short read means the file ended inside it; from a
        // full read it is damage.
        if (!sizeField.ok()) return stop(got < sizeof start ? End::CutShort : End::Unknown);
        if (size == 0 || size > kMaxHeaderSize) return stop(End::Unknown);
        // For example, 14 bytes read with 8 left after the size gives a 2-byte size field.
        const std::size_t sizeBytes = got - 4 - sizeField.left();
        const std::size_t covered = sizeBytes + static_cast<std::size_t>(size);
        head_.resize(covered);
        if (readAt(fd_, at + 4, head_.data(), covered) != covered) return stop(End::CutShort);
        // The CRC covers the size field and the header it counts.
        if (crc32Update(0, head_.data(), covered) != le32(start)) return stop(End::Unknown);

        Fields f(head_.data() + sizeBytes, static_cast<std::size_t>(size));
        const std::uint64_t type = f.vint();
        const std::uint64_t flags = f.vint();
        const std::uint64_t extraSize = flags & kHasExtraArea ? f.vint() : 0;
        const std::uint64_t dataSize = flags & kHasDataArea ? f.vint() : 0;
        // The end header is taken before the field checks, and the walk stops there.
        if (type == kEndHeader) return stop(End::EndHeader);
        // The extra area must fit in what is left of the header; an encryption header makes the
        // headers after it unreadable.
        if (!f.ok() || extraSize > f.left() || type == kEncryptionHeader) return stop(End::Unknown);
        // Past the CRC, the size field, the header and the data area.
        const std::uint64_t following = at + 4 + covered + dataSize;
        if (following < at) return stop(End::Unknown);  // sizes that wrap around
        next_ = following;
        // Other header types are passed over once next_ has moved past them.
        if (type != kFileHeader) continue;

        Rar5FileHeader file;
        const std::uint64_t fileFlags = f.vint();
        file.directory = fileFlags & kFileIsDirectory;
        file.sizeKnown = !(fileFlags & kFileSizeUnknown);
        file.split = flags & (kSplitBefore | kSplitAfter);
        file.unpackedSize = f.vint();
        f.vint();  // attributes
        if (fileFlags & kFileHasTime) f.u32();
        if (fileFlags & kFileHasCrc) file.crc = f.u32();
        f.vint();  // compression information
        f.vint();  // host system
        file.name = f.bytes(f.vint());
        if (!f.ok() || f.left() < extraSize) return stop(End::Unknown);
        // The extra area is the last extraSize bytes of the header, so anything between the name
        // and it is skipped.
        f.skip(f.left() - extraSize);
        // The extra area: records of size, type, data.
        while (f.ok() && f.left() > 0) {
            const std::uint64_t recordSize = f.vint();
            // A bad record ends the scan, but the header is still returned with the records read
            // so far.
            if (!f.ok() || recordSize == 0 || recordSize > f.left()) break;
            Fields record(f.here(), static_cast<std::size_t>(recordSize));
            // Only each record's type is read; the record is then stepped over whole.
            const std::uint64_t recordType = record.vint();
            if (recordType == kEncryptionRecord) file.encrypted = true;
            if (recordType == kRedirectionRecord) file.link = true;
            f.skip(recordSize);
        }
        return file;
    }
    return std::nullopt;
}

}  // namespace kestrune::unpack
