#include "download/part_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrune::download {
namespace {

constexpr std::string_view kFirstLine = "kestrune partial download 1";
constexpr std::string_view kLastLine = "end";
constexpr std::size_t kMaxRecordBytes = 4096;
constexpr std::size_t kMaxValueBytes = 1024;

bool writableValue(std::string_view value) {
    return !value.empty() && value.size() <= kMaxValueBytes &&
           value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::int64_t> sizeValue(std::string_view text) {
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string partRecordPath(const std::string& target) { return target + ".kestrune"; }

std::string partRecordText(const FileIdentity& identity) {
    std::string text(kFirstLine);
    text += '\n';
    if (identity.size && *identity.size >= 0) text += "size " + std::to_string(*identity.size) + "\n";
    if (identity.etag && writableValue(*identity.etag)) text += "etag " + *identity.etag + "\n";
    if (identity.lastModified && writableValue(*identity.lastModified))
        text += "last-modified " + *identity.lastModified + "\n";
    text += kLastLine;
    text += '\n';
    return text;
}

std::optional<FileIdentity> parsePartRecord(std::string_view text) {
    if (text.size() > kMaxRecordBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
    FileIdentity identity;
    bool first = true, ended = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos || ended) return std::nullopt;  // cut short, or more after the end
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != kFirstLine) return std::nullopt;
            first = false;
            continue;
        }
        if (line == kLastLine) {
            ended = true;
            continue;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        if (!writableValue(value)) return std::nullopt;
        if (key == "size" && !identity.size) {
            identity.size = sizeValue(value);
            if (!identity.size) return std::nullopt;
        } else if (key == "etag" && !identity.etag) {
            identity.etag = std::string(value);
        } else if (key == "last-modified" && !identity.lastModified) {
            identity.lastModified = std::string(value);
        } else {
            return std::nullopt;  // unknown, or said twice
        }
    }
    if (!ended) return std::nullopt;
    return identity;
}

std::optional<FileIdentity> readPartRecord(const std::string& target) {
    const std::string path = partRecordPath(target);
    // Non-blocking: a pipe at the record's name must not hold the download up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<FileIdentity> identity;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= static_cast<off_t>(kMaxRecordBytes)) {
        std::string text(kMaxRecordBytes + 1, '\0');
        std::size_t have = 0;
        while (have < text.size()) {
            const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        text.resize(have);
        identity = parsePartRecord(text);
    }
    ::close(fd);
    return identity;
}

bool writePartRecord(const std::string& target, const FileIdentity& identity) {
    const std::string path = partRecordPath(target);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, partRecordText(identity));
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void removePartRecord(const std::string& target) { ::unlink(partRecordPath(target).c_str()); }

}  // namespace kestrune::download
