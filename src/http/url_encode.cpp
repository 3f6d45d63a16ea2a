/*
 * Percent-encodes query and form text through the shared encoder of url.h, choosing the kept bytes
 * and, when asked, converting GBK to UTF-8 first; and encodes bytes as Base64 by packing each
 * three bytes into four alphabet letters, padding a shorter tail with "=".
 */
#include "http/url_encode.h"

#include "http/url.h"
#include "text/gbk.h"

namespace kestrune::http {

namespace {

// Keeps no byte at all, so even letters are encoded: "ab" becomes "%61%62".
bool keptNothing(unsigned char) { return false; }

bool keptSafe(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.';
}

}  // namespace

std::string urlEncode(std::string_view text, std::optional<bool> keepSafe, std::optional<bool> utf8) {
    // Without utf8 the text's GBK bytes are encoded unchanged.
    const std::string bytes = utf8.value_or(false) ? text::utf8FromGbk(text) : std::string(text);
    return percentEncode(bytes, keepSafe.value_or(false) ? keptSafe : keptNothing);
}

std::string base64Encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each whole triple is packed into 24 bits and read out as four 6-bit indexes: "Man" gives
    // "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left gives two letters and "==" ("M" gives "TQ=="); two left give three letters and
    // "=" ("Ma" gives "TWE=").
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace kestrune::http
