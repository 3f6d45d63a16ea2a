#include "download/response_judging.h"

#include <algorithm>

namespace kestrune::download {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A non-negative decimal number that fits 63 bits, the whole text; nullopt
// otherwise.
std::optional<std::int64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "Content-Range: bytes FIRST-LAST/SIZE" or "bytes */SIZE": first is nullopt
// for "*", size nullopt for "*" (or when the field is missing or malformed).
struct ContentRange {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> size;
};

ContentRange contentRange(std::string_view block) {
    ContentRange range;
    const std::optional<std::string_view> field = responseHeaderField(block, "Content-Range");
    if (!field || field->size() < 6) return range;
    std::string_view value = *field;
    for (std::size_t i = 0; i < 5; ++i)
        if (lowerAscii(value[i]) != "bytes"[i]) return range;
    value.remove_prefix(5);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return range;
    const std::string_view span = value.substr(0, slash);
    range.size = number(value.substr(slash + 1));
    if (span != "*") {
        const std::size_t dash = span.find('-');
        if (dash == std::string_view::npos || !number(span.substr(dash + 1))) return {};
        range.first = number(span.substr(0, dash));
    }
    return range;
}

}  // namespace

std::optional<std::string_view> responseHeaderField(std::string_view block, std::string_view name) {
    std::size_t pos = block.find("\r\n");  // past the status line
    while (pos != std::string_view::npos && pos + 2 < block.size()) {
        const std::size_t start = pos + 2;
        const std::size_t end = std::min(block.find("\r\n", start), block.size());
        const std::string_view line = block.substr(start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) same = lowerAscii(line[i]) == lowerAscii(name[i]);
            if (same) {
                std::string_view value = line.substr(name.size() + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
                return value;
            }
        }
        pos = block.find("\r\n", start);
    }
    return std::nullopt;
}

ResponseJudgement judgeResponse(long status, std::string_view block, std::int64_t offset) {
    const std::optional<std::string_view> lengthField = responseHeaderField(block, "Content-Length");
    const std::int64_t length = lengthField ? number(*lengthField).value_or(0) : 0;
    const ContentRange range = contentRange(block);
    if (status == 206 && range.first == offset) return {Verdict::append, offset + length};
    if (status == 200) return {Verdict::rewrite, length};
    if (status == 416 && !range.first && range.size == offset) return {Verdict::complete, offset};
    return {Verdict::refused, offset};
}

FileIdentity identityOf(long status, std::string_view block) {
    FileIdentity identity;
    if (status == 206 || status == 416) {
        identity.size = contentRange(block).size;
    } else if (status == 200) {
        if (const std::optional<std::string_view> length = responseHeaderField(block, "Content-Length"))
            identity.size = number(*length);
    } else {
        return identity;
    }
    // An empty value names nothing.
    if (const std::optional<std::string_view> etag = responseHeaderField(block, "ETag"); etag && !etag->empty())
        identity.etag = std::string(*etag);
    if (const std::optional<std::string_view> modified = responseHeaderField(block, "Last-Modified");
        modified && !modified->empty())
        identity.lastModified = std::string(*modified);
    return identity;
}

bool maySameFile(const FileIdentity& recorded, const FileIdentity& answered) {
    const auto agree = [](const auto& a, const auto& b) { return !a || !b || *a == *b; };
    return agree(recorded.size, answered.size) && agree(recorded.etag, answered.etag) &&
           agree(recorded.lastModified, answered.lastModified);
}

}  // namespace kestrune::download
