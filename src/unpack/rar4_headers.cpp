/*
 * Reads the block headers of a RAR 4 archive straight from a descriptor, forward only, and turns
 * the fields of each file header into a Rar4FileHeader. The constructor checks the marker at
 * offset 0 and sets ok_. fileHeaderAtOrAfter resumes at next_ and skips each block's header and
 * data. It counts the file headers that lie before the asked position in passed_ and returns the
 * first one at or after it. Any block that cannot be read or does not fit, the end block, or an
 * encrypted main header clears ok_, which ends the walk for good. utf8Name picks GBK decoding, a
 * UTF-8 check or packed UTF-16 unpacking according to the stored flags.
 */
#include "unpack/rar4_headers.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/files.h"
#include "text/gbk.h"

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
constexpr std::uint16_t kPassword = 0x0004;
constexpr std::uint16_t kDirectoryMask = 0x00E0;
constexpr std::uint16_t kLargeSizes = 0x0100;
constexpr std::uint16_t kUnicodeName = 0x0200;
constexpr std::size_t kFileHeadFixed = 32;  // up to and including the attributes
constexpr std::uint32_t kDosDirectory = 0x10;

std::uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }
// The top byte is widened before its shift, so a byte of 0x80 or more moved by 24 bits cannot
// overflow the promoted signed int.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Keeps reading after short reads until all size bytes are in. A zero or negative result (end of
// file or an error) fails the whole read.
bool readAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t n = platform::readAt(fd, offset + done, out + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Encodes one code point in one to four bytes, for example U+00E9 as C3 A9. Surrogates and values
// past U+10FFFF return false, so the caller gives no name.
bool appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return false;
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        return false;
    }
    return true;
}

std::optional<std::string> utf8FromUtf16(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Only a high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600. An unpaired surrogate reaches appendUtf8 as it is and is
        // refused there.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (!appendUtf8(out, c)) return std::nullopt;
    }
    return out;
}

// The packed form: the high byte most characters share, then per character
// two flag bits (four to a flag byte, first in the top bits): 0 one byte with
// high byte 0; 1 one byte with the shared high byte; 2 both bytes, low first;
// 3 a run copied from the legacy name at the same positions, a length byte
// (run of (L & 0x7F) + 2) and, when L has its top bit, a byte added to each
// copied byte, which then takes the shared high byte.
std::optional<std::u16string> unpackUtf16(const std::string& packed, const std::string& legacy) {
    const auto* p = reinterpret_cast<const unsigned char*>(packed.data());
    const std::size_t size = packed.size();
    if (size == 0) return std::nullopt;
    // The first byte becomes the shared high byte. With 0x04, a flag-1 byte 0x10 becomes U+0410.
    const char16_t high = static_cast<char16_t>(p[0] << 8);
    std::size_t at = 1;
    unsigned flags = 0;
    int flagBits = 0;
    std::u16string out;
    // A name has no more characters than its field has bytes.
    const std::size_t limit = legacy.size() + 1 + size;
    // Stops at the end of the packed bytes or once the output reaches limit, so runs copied from
    // the legacy name cannot make it grow without bound.
    while (at < size && out.size() < limit) {
        if (flagBits == 0) {
            flags = p[at++];
            flagBits = 8;
            // A flag byte that is the last byte leaves no data for any character.
            if (at >= size) break;
        }
        flagBits -= 2;
        // Flag pairs are taken from the top bits down. With flags 0x60 the first character uses
        // form 1 and the second uses form 2.
        switch (flags >> flagBits & 3) {
            case 0: out += static_cast<char16_t>(p[at++]); break;
            case 1: out += static_cast<char16_t>(high | p[at++]); break;
            case 2:
                // Both bytes of the character must lie inside the packed field.
                if (at + 1 >= size) return std::nullopt;
                out += static_cast<char16_t>(p[at] | p[at + 1] << 8);
                at += 2;
                break;
            default: {
                const unsigned length = p[at++];
                unsigned char add = 0;
                char16_t runHigh = 0;
                if (length & 0x80) {
                    // The byte to add must follow the length byte.
                    if (at >= size) return std::nullopt;
                    add = p[at++];
                    runHigh = high;
                }
                for (unsigned k = 0; k < (length & 0x7F) + 2; ++k) {
                    // A run may not copy past the end of the legacy name. Length 0x03 copies 5
                    // characters, and with 0x83 and an added 0x20 a legacy 0x41 becomes 0x61 under
                    // the shared high byte (the sum wraps modulo 256).
                    if (out.size() >= legacy.size()) return std::nullopt;
                    const auto byte = static_cast<unsigned char>(static_cast<unsigned char>(legacy[out.size()]) + add);
                    out += static_cast<char16_t>(runHigh | byte);
                }
                break;
            }
        }
    }
    // A zero character ends the name.
    const std::size_t zero = out.find(u'\0');
    // Everything from the first zero character on is dropped.
    if (zero != std::u16string::npos) out.resize(zero);
    return out;
}

// Decodes each sequence from the length its lead byte gives, then checks the continuation bytes
// and the value. C0 80, for example, decodes to 0, which is below the least value of a two-byte
// form, and is refused.
bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t more = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        // Written as a subtraction, so a length near the end of the string cannot overflow. i <
        // s.size() keeps the right side from wrapping.
        if (more > s.size() - i - 1) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = c << 6 | (t & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

// The directory flags decide first. DOS-like hosts test the directory attribute bit. Unix-like
// hosts use the mode's file type, so 0100644 is a File and 0120777 is Other.
Rar4FileHeader::Kind Rar4FileHeader::kind() const {
    if (directory) return Kind::Directory;
    switch (hostOs) {
        case 0:
        case 1:
        case 2: return attributes & kDosDirectory ? Kind::Directory : Kind::File;
        case 3:
        case 4:
        case 5: {
            // A Unix mode, read the same on every system.
            const std::uint32_t type = attributes & 0170000;
            if (type == 0040000) return Kind::Directory;
            return type == 0100000 ? Kind::File : Kind::Other;
        }
        default: return Kind::Other;
    }
}

std::optional<std::string> Rar4FileHeader::utf8Name() const {
    if (!unicode) return text::utf8FromGbk(name);
    // With the Unicode flag but no zero byte in the field, the name itself must already be valid
    // UTF-8 and is returned unchanged.
    if (!packedUnicode) {
        if (!validUtf8(name)) return std::nullopt;
        return name;
    }
    const std::optional<std::u16string> units = unpackUtf16(*packedUnicode, name);
    if (!units) return std::nullopt;
    return utf8FromUtf16(*units);
}

Rar4Headers::Rar4Headers(int fd) : fd_(fd) {
    unsigned char marker[sizeof kMarker];
    // ok_ is set only when the seven bytes at 0 match; otherwise every later call finds nothing.
    ok_ = readAt(fd_, 0, marker, sizeof marker) && std::memcmp(marker, kMarker, sizeof marker) == 0;
}

std::optional<Rar4FileHeader> Rar4Headers::fileHeaderAtOrAfter(std::uint64_t position) {
    // Block layout: CRC16, type, flags, size of the header (all little-endian);
    // a long block adds a 32-bit data size after it. In a file header that
    // field is the packed size, with its high half at 32 under kLargeSizes.
    std::vector<unsigned char>& head = head_;
    // The 16-bit size field caps a header at 0xFFFF bytes, so any one header fits in this buffer.
    head.resize(0x10000);
    while (ok_) {
        // The walk resumes where the last call stopped, so a header before next_ is never seen
        // again; hence the non-decreasing positions.
        const std::uint64_t at = next_;
        if (!readAt(fd_, at, head.data(), 7)) break;
        const std::uint8_t type = head[2];
        const std::uint16_t flags = static_cast<std::uint16_t>(le16(&head[3]));
        const std::size_t size = le16(&head[5]);
        // A size under 7 cannot cover the fields just read and could keep the walk from moving
        // forward.
        if (size < 7 || type == kEndHead) break;
        // With encrypted headers, the blocks after the main header cannot be read.
        if (type == kMainHead && (flags & kMainEncryptedHeaders)) break;
        std::uint64_t dataSize = 0;
        std::optional<Rar4FileHeader> file;
        if (type == kFileHead || type == kSubHead) {
            // The whole header is read, and it must reach past the attributes field.
            if (size < kFileHeadFixed || !readAt(fd_, at, head.data(), size)) break;
            std::size_t nameAt = kFileHeadFixed;
            dataSize = le32(&head[7]);
            std::uint64_t unpacked = le32(&head[11]);
            if (flags & kLargeSizes) {
                // Large sizes need 8 more bytes, and the name then starts 8 bytes later.
                if (size < kFileHeadFixed + 8) break;
                dataSize |= static_cast<std::uint64_t>(le32(&head[32])) << 32;
                unpacked |= static_cast<std::uint64_t>(le32(&head[36])) << 32;
                nameAt += 8;
            }
            const std::size_t nameSize = le16(&head[26]);
            // The name field must end inside the header.
            if (nameAt + nameSize > size) break;
            if (type == kFileHead && at < position) ++passed_;
            if (type == kFileHead && at >= position) {
                file.emplace();
                file->offset = at;
                const char* name = reinterpret_cast<const char*>(&head[nameAt]);
                // The field need not hold a zero byte, so the read stops at its end.
                const std::size_t nameLength = strnlen(name, nameSize);
                file->name.assign(name, nameLength);
                file->unicode = flags & kUnicodeName;
                // For a 10-byte field with a zero at index 4, the name takes 4 bytes and the
                // packed form the last 5.
                if (file->unicode && nameLength < nameSize)
                    file->packedUnicode.emplace(name + nameLength + 1, nameSize - nameLength - 1);
                file->split = flags & (kSplitBefore | kSplitAfter);
                file->encrypted = flags & kPassword;
                // Only all three directory bits together mark a directory; any other mix of them
                // does not.
                file->directory = (flags & kDirectoryMask) == kDirectoryMask;
                file->hostOs = head[15];
                file->attributes = le32(&head[28]);
                file->method = head[25];
                file->dataOffset = at + size;
                file->packedSize = dataSize;
                file->unpackedSize = unpacked;
                file->crc = le32(&head[16]);
            }
        } else if (flags & kLongBlock) {
            // Any other long block keeps its 32-bit data size right after the fixed 7 bytes, so
            // the header must be at least 11 bytes.
            if (size < 11 || !readAt(fd_, at + 7, head.data(), 4)) break;
            dataSize = le32(head.data());
        }
        // For a file header, dataSize is the packed size, so the walk steps over the file's data
        // to the next block.
        const std::uint64_t following = at + size + dataSize;
        if (following < at) break;  // sizes that wrap around
        next_ = following;
        // next_ is updated before the return, so the next call starts after this file's data.
        if (file) return file;
    }
    // Every break lands here, so one bad block ends the walk for good.
    ok_ = false;
    return std::nullopt;
}

// No block can start at or after the largest position, so each file header left is counted in
// passed_ instead of returned.
void Rar4Headers::walkToEnd() { fileHeaderAtOrAfter(std::numeric_limits<std::uint64_t>::max()); }

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
    // zlib's CRC-32 is the IEEE one and takes a running value the same way.
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib takes a uInt length, which may be narrower than size_t, so the bytes go in pieces
        // of at most 1 GiB; 3 GiB takes three calls.
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes, piece));
        bytes += piece;
        size -= piece;
    }
    return crc;
}

}  // namespace kestrune::unpack
