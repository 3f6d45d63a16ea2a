#include "unpack/rar4_headers.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "text/gbk.h"
#include <vector>

namespace kestrune::unpack {
namespace {

constexpr char kMarker[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr std::uint8_t kMainHead = 0x73;
constexpr std::uint8_t kFileHead = 0x74;
constexpr std::uint8_t kSubHead = 0x7A;
constexpr std::uint8_t kEndHead = 0x7B;
constexpr std::uint16_t kMainEncryptedHeaders = 0x0080;
constexpr std::uint16_t kLongBlock = 0x8000;
constexpr std::uint16_t kSplitBefore = 0x0001;
constexpr std::uint16_t kSplitAfter = 0x0002;
constexpr std::uint16_t kDirectoryMask = 0x00E0;
constexpr std::uint16_t kLargeSizes = 0x0100;
constexpr std::uint16_t kUnicodeName = 0x0200;
constexpr std::size_t kFileHeadFixed = 32;  // up to and including the attributes

std::uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool readAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string Rar4FileHeader::utf8Name() const { return text::utf8FromGbk(name); }

Rar4Headers::Rar4Headers(int fd) : fd_(fd) {
    unsigned char marker[sizeof kMarker];
    ok_ = readAt(fd_, 0, marker, sizeof marker) && std::memcmp(marker, kMarker, sizeof marker) == 0;
}

std::optional<Rar4FileHeader> Rar4Headers::fileHeaderAtOrAfter(std::uint64_t position) {
    // Block layout: CRC16, type, flags, size of the header (all little-endian);
    // a long block adds a 32-bit data size after it. In a file header that
    // field is the packed size, with its high half at 32 under kLargeSizes.
    std::vector<unsigned char>& head = head_;
    head.resize(0x10000);
    while (ok_) {
        const std::uint64_t at = next_;
        if (!readAt(fd_, at, head.data(), 7)) break;
        const std::uint8_t type = head[2];
        const std::uint16_t flags = static_cast<std::uint16_t>(le16(&head[3]));
        const std::size_t size = le16(&head[5]);
        if (size < 7 || type == kEndHead) break;
        if (type == kMainHead && (flags & kMainEncryptedHeaders)) break;
        std::uint64_t dataSize = 0;
        std::optional<Rar4FileHeader> file;
        if (type == kFileHead || type == kSubHead) {
            if (size < kFileHeadFixed || !readAt(fd_, at, head.data(), size)) break;
            std::size_t nameAt = kFileHeadFixed;
            dataSize = le32(&head[7]);
            std::uint64_t unpacked = le32(&head[11]);
            if (flags & kLargeSizes) {
                if (size < kFileHeadFixed + 8) break;
                dataSize |= static_cast<std::uint64_t>(le32(&head[32])) << 32;
                unpacked |= static_cast<std::uint64_t>(le32(&head[36])) << 32;
                nameAt += 8;
            }
            const std::size_t nameSize = le16(&head[26]);
            if (nameAt + nameSize > size) break;
            if (type == kFileHead && at >= position) {
                file.emplace();
                file->offset = at;
                const char* name = reinterpret_cast<const char*>(&head[nameAt]);
                file->name.assign(name, strnlen(name, nameSize));
                file->unicode = flags & kUnicodeName;
                file->split = flags & (kSplitBefore | kSplitAfter);
                file->directory = (flags & kDirectoryMask) == kDirectoryMask;
                file->unpackedSize = unpacked;
                file->crc = le32(&head[16]);
            }
        } else if (flags & kLongBlock) {
            if (size < 11 || !readAt(fd_, at + 7, head.data(), 4)) break;
            dataSize = le32(head.data());
        }
        const std::uint64_t following = at + size + dataSize;
        if (following < at) break;  // sizes that wrap around
        next_ = following;
        if (file) return file;
    }
    ok_ = false;
    return std::nullopt;
}

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    // zlib's CRC-32 is the IEEE one and takes a running value the same way.
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes, piece));
        bytes += piece;
        size -= piece;
    }
    return crc;
}

}  // namespace kestrune::unpack
