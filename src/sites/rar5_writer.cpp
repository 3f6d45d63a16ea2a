#include "sites/rar5_writer.h"

#include "sites/rar_writer.h"

namespace kestrune::sites {
namespace {

constexpr char kSignature[] = "Rar!\x1A\x07\x01\x00";

// Header types.
constexpr std::uint64_t kMainHeader = 1;
constexpr std::uint64_t kFileHeader = 2;
constexpr std::uint64_t kServiceHeader = 3;
constexpr std::uint64_t kEndHeader = 5;
// Flags common to every header.
constexpr std::uint64_t kHasExtraArea = 0x0001;
constexpr std::uint64_t kHasDataArea = 0x0002;
// File header flags.
constexpr std::uint64_t kFileIsDirectory = 0x0001;
constexpr std::uint64_t kFileHasTime = 0x0002;
constexpr std::uint64_t kFileHasCrc = 0x0004;
// Extra record of a file header.
constexpr std::uint64_t kRedirectionRecord = 0x05;
constexpr std::uint64_t kHostWindows = 0;
constexpr std::uint64_t kHostUnix = 1;
// Compression information 0: format version 0, not solid, method 0 (store).
constexpr std::uint64_t kStore = 0;
constexpr std::uint32_t kWindowsDirectory = 0x10;
constexpr std::uint32_t kWindowsArchive = 0x20;
// 2021-06-01 12:00:00 UTC.
constexpr std::uint32_t kUnixTime = 1622548800;

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A whole header: CRC32, size, then type, flags, the optional sizes, the
// fields of its type and the extra area. The data area follows outside it.
std::string header(std::uint64_t type, const std::string& fields, const std::string& extra = {},
                   const std::string* data = nullptr) {
    std::uint64_t flags = 0;
    if (!extra.empty()) flags |= kHasExtraArea;
    if (data) flags |= kHasDataArea;
    std::string body = rar5Vint(type) + rar5Vint(flags);
    if (!extra.empty()) body += rar5Vint(extra.size());
    if (data) body += rar5Vint(data->size());
    body += fields + extra;
    const std::string sized = rar5Vint(body.size()) + body;
    std::string out;
    put32(out, crc32(sized));
    return out + sized;
}

std::string extraRecord(std::uint64_t type, const std::string& data) {
    const std::string typed = rar5Vint(type) + data;
    return rar5Vint(typed.size()) + typed;
}

}  // namespace

std::string rar5Vint(std::uint64_t value) {
    std::string out;
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (value);
    return out;
}

std::string writeRar5(const std::vector<Rar5Entry>& entries) {
    std::string out(kSignature, sizeof kSignature - 1);
    out += header(kMainHeader, rar5Vint(0));  // archive flags: none

    for (const Rar5Entry& e : entries) {
        const bool isLink = e.link != Rar5Link::None;
        const std::string data = e.directory || isLink ? std::string() : e.data;
        std::uint64_t fileFlags = kFileHasTime;
        if (e.directory)
            fileFlags |= kFileIsDirectory;
        else
            fileFlags |= kFileHasCrc;
        const std::uint32_t attributes = e.unixMode ? e.unixMode : e.directory ? kWindowsDirectory : kWindowsArchive;

        std::string fields = rar5Vint(fileFlags) + rar5Vint(data.size()) + rar5Vint(attributes);
        put32(fields, kUnixTime);
        if (!e.directory) put32(fields, crc32(data));
        fields += rar5Vint(kStore);
        fields += rar5Vint(e.unixMode ? kHostUnix : kHostWindows);
        fields += rar5Vint(e.name.size()) + e.name;

        std::string extra;
        if (isLink) {
            const std::string record = rar5Vint(static_cast<std::uint64_t>(e.link)) +
                                       rar5Vint(0) +  // flags: the target is not a directory
                                       rar5Vint(e.linkTarget.size()) + e.linkTarget;
            extra = extraRecord(kRedirectionRecord, record);
        }
        out += header(e.service ? kServiceHeader : kFileHeader, fields, extra, &data);
        out += data;
    }

    out += header(kEndHeader, rar5Vint(0));  // end flags: not followed by another volume
    return out;
}

}  // namespace kestrune::sites
