#include "sites/rar_writer.h"

#include <zlib.h>

#include "text/gbk.h"

#include <array>

namespace kestrune::sites {
namespace {

constexpr std::uint8_t kFileHead = 0x74;
constexpr std::uint8_t kMainHead = 0x73;
constexpr std::uint8_t kEndHead = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;
constexpr std::uint16_t kUnicodeName = 0x0200;
constexpr std::uint16_t kDirectory = 0x00E0;
constexpr std::uint8_t kHostWin32 = 2;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint8_t kVersion29 = 29;
// 2021-06-01 12:00:00 in MS-DOS form.
constexpr std::uint32_t kDosTime = (41u << 25) | (6u << 21) | (1u << 16) | (12u << 11);

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A block: its CRC (the low 16 bits of the CRC32 of everything after the CRC
// field) followed by body, which starts with the type byte.
std::string block(const std::string& body) {
    std::string out;
    put16(out, crc32(body) & 0xFFFF);
    return out + body;
}

// The packed Unicode form after the zero byte: the high byte most characters
// share, then per character two flag bits (four to a flag byte, first in the
// top bits): 0 = one byte with high byte 0, 1 = one byte with the shared high
// byte, 2 = both bytes (low first). The fourth kind, a run copied from the
// GBK name, is never written.
std::string packedUnicode(const std::u16string& name) {
    unsigned char high = 0;
    for (char16_t c : name)
        if (c > 0xFF) {
            high = static_cast<unsigned char>(c >> 8);
            break;
        }
    std::string out(1, static_cast<char>(high));
    for (std::size_t i = 0; i < name.size(); i += 4) {
        std::size_t flagAt = out.size();
        out += '\0';
        unsigned flags = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            unsigned kind = 0;
            if (i + k < name.size()) {
                const char16_t c = name[i + k];
                kind = (c >> 8) == 0 ? 0 : (c >> 8) == high ? 1 : 2;
                out += static_cast<char>(c & 0xFF);
                if (kind == 2) out += static_cast<char>(c >> 8);
            }
            flags |= kind << (6 - 2 * k);
        }
        out[flagAt] = static_cast<char>(flags);
    }
    return out;
}

}  // namespace

std::uint32_t crc32(const std::string& bytes) {
    // The archives here are small (a book, a few MiB): one call does.
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string writeRar(const std::vector<RarEntry>& entries) {
    std::string out("Rar!\x1A\x07\x00", 7);

    std::string main;
    main += static_cast<char>(kMainHead);
    put16(main, 0);   // flags
    put16(main, 13);  // header size
    put16(main, 0);   // reserved
    put32(main, 0);   // reserved
    out += block(main);

    for (const RarEntry& e : entries) {
        std::string name = e.name;
        if (e.packedUnicodeName)
            name += std::string(1, '\0') + packedUnicode(text::utf16FromGbk(e.name));
        else if (e.unicodeName)
            name = text::utf8FromGbk(e.name);
        const std::string data = e.directory ? std::string() : e.data;
        std::uint16_t flags = kLongBlock;
        if (e.unicodeName || e.packedUnicodeName) flags |= kUnicodeName;
        if (e.directory) flags |= kDirectory;
        flags |= e.extraFlags;
        std::string head;
        head += static_cast<char>(kFileHead);
        put16(head, flags);
        put16(head, static_cast<std::uint32_t>(32 + name.size()));
        put32(head, static_cast<std::uint32_t>(data.size()));  // packed size
        put32(head, static_cast<std::uint32_t>(data.size()));  // unpacked size
        head += static_cast<char>(e.unixMode ? kHostUnix : kHostWin32);
        put32(head, e.directory ? 0 : crc32(data));
        put32(head, kDosTime);
        head += static_cast<char>(kVersion29);
        head += static_cast<char>(e.method);
        put16(head, static_cast<std::uint32_t>(name.size()));
        if (e.unixMode)
            put32(head, e.unixMode);
        else
            put32(head, e.directory ? 0x10 : 0x20);  // DOS attributes: directory / archive
        head += name;
        out += block(head);
        out += data;
    }

    std::string end;
    end += static_cast<char>(kEndHead);
    put16(end, 0x4000);
    put16(end, 7);
    out += block(end);
    return out;
}

}  // namespace kestrune::sites
