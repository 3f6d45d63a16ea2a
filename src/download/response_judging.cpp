/*
 * Reads an answer's status and header fields to decide what a ranged download does with the body,
 * and what the answer says of the file's identity. responseHeaderField skips the status line
 * before handing the rest to http::headerField. contentRange and number parse the Content-Range
 * and Content-Length values that both judgeResponse and identityOf use. maySameFile then compares
 * an identity taken from a record against one from a fresh answer.
 */
#include "download/response_judging.h"

#include "http/headers.h"
#include "text/gbk.h"

namespace kestrune::download {
namespace {

// A non-negative decimal number that fits 63 bits, the whole text; nullopt
// otherwise.
std::optional<std::int64_t> number(std::string_view text) {
    // Allowing at most 18 digits keeps the running value below 10^18, well inside int64; unlike
    // the part record's parser, this one lets leading zeros pass.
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
    if (text::toLowerAscii(value.substr(0, 5)) != "bytes") return range;
    value.remove_prefix(5);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return range;
    const std::string_view span = value.substr(0, slash);
    range.size = number(value.substr(slash + 1));
    if (span != "*") {
        const std::size_t dash = span.find('-');
        // A span with no dash, or with a bad LAST, clears the size as well by returning an empty
        // range.
        if (dash == std::string_view::npos || !number(span.substr(dash + 1))) return {};
        range.first = number(span.substr(0, dash));
    }
    return range;
}

}  // namespace

std::optional<std::string_view> responseHeaderField(std::string_view block, std::string_view name) {
    const std::size_t statusEnd = block.find('\n');
    if (statusEnd == std::string_view::npos) return std::nullopt;
    return http::headerField(block.substr(statusEnd + 1), name);
}

ResponseJudgement judgeResponse(long status, std::string_view block, std::int64_t offset) {
    const std::optional<std::string_view> lengthField = responseHeaderField(block, "Content-Length");
    const std::int64_t length = lengthField ? number(*lengthField).value_or(0) : 0;
    const ContentRange range = contentRange(block);
    if (status == 206 && range.first == offset) return {Verdict::append, offset + length};
    if (status == 200) return {Verdict::rewrite, length};
    if (status == 416 && !range.first && range.size == offset) return {Verdict::complete, offset};
    if (status == 416 && !range.first && range.size && *range.size < offset) return {Verdict::refetch, offset};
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
    // A side that lacks a field agrees with anything, so two empty identities may be the same
    // file.
    const auto agree = [](const auto& a, const auto& b) { return !a || !b || *a == *b; };
    if (!agree(recorded.size, answered.size) || !agree(recorded.lastModified, answered.lastModified)) return false;
    // A recorded Last-Modified that agreed settles it, whatever the ETags say; past this point,
    // W/"a" and "a" agree once opaque strips the weak prefix.
    if (recorded.lastModified) return true;
    const auto opaque = [](const std::optional<std::string>& etag) {
        std::optional<std::string_view> tag;
        if (etag) tag = std::string_view(*etag).starts_with("W/") ? std::string_view(*etag).substr(2) : *etag;
        return tag;
    };
    return agree(opaque(recorded.etag), opaque(answered.etag));
}

}  // namespace kestrune::download
