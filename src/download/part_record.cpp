/*
 * Writes, reads and removes the small text record kept beside an unfinished download, holding the
 * file's size, ETag and Last-Modified as a FileIdentity. parsePartRecord accepts only the form
 * partRecordText writes: the header line, optional "key value" lines, then "end", each line ending
 * in a newline. readPartRecord checks what kind of thing has the record's name, opens it without
 * following links, reads at most one byte over the limit and parses it. Every failure along the
 * way comes back as a Problem, never as an absent record. Writing goes through files::replaceFile,
 * so the record is replaced as a whole.
 */
#include "download/part_record.h"

#include <cerrno>
#include <system_error>

#include "files/replace_file.h"
#include "platform/files.h"

namespace kestrune::download {
namespace {

constexpr std::string_view kFirstLine = "kestrune partial download 1";
constexpr std::string_view kLastLine = "end";
// Caps the record as read: readPartRecord's buffer holds one byte more than this, so a longer file
// reaches parsePartRecord over this size and is rejected.
constexpr std::size_t kMaxRecordBytes = 4096;
constexpr std::size_t kMaxValueBytes = 1024;

// A value that reads back as written is non-empty, at most 1 KiB, and free of CR, LF and NUL, any
// of which would break the line form; the view is given length 3 so that NUL is among the
// characters searched.
bool writableValue(std::string_view value) {
    return !value.empty() && value.size() <= kMaxValueBytes &&
           value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::int64_t> sizeValue(std::string_view text) {
    // Allowing at most 18 digits keeps value*10 + digit below 10^18, inside int64. A leading zero
    // is refused, so "012" fails while "0" passes: only the form std::to_string writes is taken.
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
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
        // The key ends at the first space and the rest, spaces included, is the value, so "etag "
        // with nothing after it fails writableValue.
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

PartRecord readPartRecord(const std::string& target) {
    using Problem = PartRecord::Problem;
    const std::string path = partRecordPath(target);
    PartRecord record;
    const auto problem = [&](Problem kind, std::string detail = {}) {
        record.problem = kind;
        record.detail = std::move(detail);
        return record;
    };
    switch (platform::kindOfPath(path)) {
        case platform::PathKind::missing: return record;
        case platform::PathKind::link: return problem(Problem::link);
        case platform::PathKind::regular: break;
        // The detail comes from errno as kindOfPath left it.
        case platform::PathKind::unknown: return problem(Problem::unreadable, std::generic_category().message(errno));
        default: return problem(Problem::notAFile);
    }
    const int fd = platform::openFile(path, platform::forReading | platform::noFollow);
    if (fd < 0) {
        // ELOOP under noFollow means a link took the name after kindOfPath saw a regular file
        // there.
        if (errno == ELOOP) return problem(Problem::link);
        return problem(Problem::unreadable, std::generic_category().message(errno));
    }
    // The descriptor is checked as well, since the name could have changed between kindOfPath and
    // the open.
    if (!platform::isRegularFile(fd)) {
        platform::closeFile(fd);
        return problem(Problem::notAFile);
    }
    std::string text(kMaxRecordBytes + 1, '\0');
    std::size_t have = 0;
    int error = 0;
    while (have < text.size()) {
        const std::int64_t n = platform::readSome(fd, text.data() + have, text.size() - have);
        // errno is saved here before closeFile, which may change it.
        if (n < 0) error = errno;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    platform::closeFile(fd);
    if (error != 0) return problem(Problem::unreadable, std::generic_category().message(error));
    text.resize(have);
    record.identity = parsePartRecord(text);
    if (!record.identity) return problem(Problem::notOurs);
    return record;
}

bool writePartRecord(const std::string& target, const FileIdentity& identity) {
    // replaceFile's result is negated: a zero result from it counts as written.
    return !files::replaceFile(partRecordPath(target), partRecordText(identity));
}

void removePartRecord(const std::string& target) { platform::removeFile(partRecordPath(target)); }

}  // namespace kestrune::download
