/*
 * Implements the header-block and cookie-text helpers. Positions from text::findText and
 * findTextNoCase are used as 1-based: a result below 1 means not found, and the result minus one
 * is the length of the text before the match. The request-builder functions split lines at "\r\n",
 * while headerField splits at "\n" and trims the "\r". The cookie functions form one path:
 * collectSetCookies gathers name=value pairs from a response, and returnedCookiesOf trims them and
 * hands them to mergeCookieText, which rewrites the caller's cookie text in place.
 */
#include "http/headers.h"

#include <algorithm>

#include "text/gbk.h"
#include "text/slices.h"

namespace kestrune::http {

namespace {

// No separator before the first piece or after the last; an empty vector gives empty text.
std::string joinText(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace

std::string capitaliseFirst(std::string_view text) {
    std::string out(text);
    // Only ASCII a..z changes, so a GBK lead byte or a digit at the front is left alone.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::string normaliseHeaderBlock(std::string_view block) {
    std::string out;
    for (const std::string& line : text::splitText(block, "\r\n")) {
        // Example: "accept-encoding: gbk" has its colon at 1-based 16, so the name is the first 15
        // bytes, "accept-encoding". A line starting with ":" gives 1 and is dropped like a line
        // without a colon.
        const long long colon = text::findText(line, ":");
        if (colon < 1) continue;
        const std::string name = line.substr(0, static_cast<std::size_t>(colon - 1));
        std::string newName;
        // A name with no "-", or with "-" only at its first byte, is capitalised as one word.
        if (text::findText(name, "-") < 1) {
            newName = capitaliseFirst(name);
        } else {
            std::vector<std::string> words = text::splitText(name, "-");
            for (std::string& w : words) w = capitaliseFirst(w);
            newName = joinText(words, "-");
        }
        // The rest is cut by the new name's length: a name ending in "-"
        // loses that piece in the split, and the cut puts the "-" back.
        out += newName;
        // Example: newName "Accept-Encoding" (15 bytes) takes from the line what follows its first
        // 15 bytes, ": gbk".
        if (newName.size() < line.size()) out += line.substr(newName.size());
        out += "\r\n";
    }
    // Removes the "\r\n" after the last line; a block with no valid line stays empty.
    if (out.size() >= 2) out.resize(out.size() - 2);
    return out;
}

std::string headerValue(std::string_view block, std::string_view name) {
    for (const std::string& line : text::splitText(block, "\r\n")) {
        // The comparison is case-sensitive and on the start only, so the first line merely
        // beginning with name is the one read, even if a later line is the exact header.
        if (line.size() >= name.size() && std::string_view(line).substr(0, name.size()) == name) {
            return text::textAfterLast(line, std::string(name) + ": ");
        }
    }
    return {};
}

bool sameHeaderName(std::string_view headerName, std::string_view name) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return headerName.size() == name.size() && std::equal(headerName.begin(), headerName.end(), name.begin(),
                                                          [&](char a, char b) { return lower(a) == lower(b); });
}

std::optional<std::string_view> headerLineField(std::string_view line, std::string_view name) {
    // The colon must come directly after the name: "Host : x" is not a Host line. A line no longer
    // than the name, such as "Host" alone, cannot match.
    if (line.size() <= name.size() || line[name.size()] != ':' || !sameHeaderName(line.substr(0, name.size()), name))
        return std::nullopt;
    // Example: "content-type:  text/html\r" with name "Content-Type" gives "text/html".
    std::string_view value = line.substr(name.size() + 1);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return value;
}

std::optional<std::string_view> headerField(std::string_view block, std::string_view name) {
    while (!block.empty()) {
        // find returns npos for the last line without a newline, and substr(0, npos) then takes
        // that whole line before the loop stops.
        const std::size_t end = block.find('\n');
        if (std::optional<std::string_view> value = headerLineField(block.substr(0, end), name)) return value;
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string lineHeaderName(std::string_view line) {
    const long long colon = text::findText(line, ":");
    if (colon < 1) return {};
    // colon - 1 is the length of the text before the 1-based colon position.
    return text::trimSpaces(line.substr(0, static_cast<std::size_t>(colon - 1)));
}

std::string lineHeaderValue(std::string_view line) {
    const long long colon = text::findText(line, ":");
    if (colon < 1) return {};
    // The 1-based colon position used as a 0-based start begins just after the colon: "Host: a"
    // has colon 5, and substr(5) is " a", trimmed to "a".
    return text::trimSpaces(line.substr(static_cast<std::size_t>(colon)));
}

std::string completeHeaderBlock(std::string block, std::span<const DefaultHeader> defaults, Method method) {
    for (const DefaultHeader& d : defaults) {
        // A postOnly default is skipped for any method other than POST, even when the block lacks
        // it.
        if (d.postOnly && method != Method::Post) continue;
        // The search is case-free and anywhere in the block, so the search text inside another
        // header's value also counts as present.
        if (text::findTextNoCase(block, d.search) < 1) block += d.text;
    }
    return block;
}

std::string cookieName(std::string_view entry) {
    const long long eq = text::findText(entry, "=");
    // An entry with no "=", or starting with "=", is named by its whole trimmed text.
    return text::trimSpaces(eq < 1 ? entry : entry.substr(0, static_cast<std::size_t>(eq - 1)));
}

bool hasCookieNamed(const std::vector<std::string>& entries, std::string_view name) {
    for (const std::string& e : entries) {
        if (cookieName(e) == name) return true;
    }
    return false;
}

long long indexOfText(const std::vector<std::string>& entries, std::string_view text) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Returns i + 1 so that the first entry is 1 and "not found" is the only negative result.
        if (entries[i] == text) return static_cast<long long>(i) + 1;
    }
    return -1;
}

std::string dedupeJoin(std::string_view text, std::string_view separator) {
    std::vector<std::string> kept;
    for (std::string& piece : text::splitText(text, separator)) {
        // Only exactly equal pieces are duplicates; "a=1" and "a=2" are both kept.
        if (indexOfText(kept, piece) < 0) kept.push_back(std::move(piece));
    }
    return joinText(kept, separator);
}

std::string collectSetCookies(std::string_view headerBlock) {
    std::string cookies;
    for (const std::string& line : text::splitText(headerBlock, "\r\n")) {
        // Only lines named exactly "Set-Cookie" before ": " count; case and the space after the
        // colon matter.
        if (text::textBefore(line, ": ") != "Set-Cookie") continue;
        std::string cookie;
        if (text::containsText(line, ";")) {
            // Keeps only the name=value before the first ";": "Set-Cookie: sid=1; Path=/" gives
            // "sid=1", and the attributes are dropped.
            cookie = text::textBetween(line, "Set-Cookie:", ";");
        } else {
            cookie = text::replaceTextPairs(line, std::nullopt, std::nullopt, std::nullopt, {{"Set-Cookie:", ""}});
        }
        cookies += text::trimSpaces(cookie) + "; ";
    }
    return cookies;
}

std::string returnedCookiesOf(std::string_view headerBlock, std::optional<std::string>& cookies, bool merge) {
    std::string returned = collectSetCookies(headerBlock);
    // Without the final "; " the returned text can be split at ";" by the merge without an empty
    // last entry.
    if (returned.ends_with("; ")) returned.resize(returned.size() - 2);
    if (merge && cookies) returned = mergeCookieText(*cookies, returned);
    return returned;
}

std::string mergeCookieText(std::string& cookies, std::string& newCookies) {
    cookies = text::removeSpaces(cookies);
    newCookies = text::removeSpaces(newCookies);
    // New cookies come first in the list, so a name in both texts keeps the new value.
    std::vector<std::string> list = text::splitText(newCookies, ";");
    for (const std::string& old : text::splitText(cookies, ";")) {
        // Example: cookies "a=1; c=5", new "b=3; c=deleted". The list becomes b=3, c=deleted, a=1,
        // since old c is skipped because c is already in the list. Dropping "=deleted" then leaves
        // "b=3; a=1", so c is removed.
        if (!hasCookieNamed(list, cookieName(old))) list.push_back(old);
    }
    std::string joined;
    for (const std::string& entry : list) {
        // The check is on the entry's end only, so "x=undeleted" is also dropped.
        const bool deleted = entry.size() >= 8 && entry.compare(entry.size() - 8, 8, "=deleted") == 0;
        if (deleted) continue;
        joined += entry;
        joined += "; ";
    }
    if (joined.size() >= 2) joined.resize(joined.size() - 2);
    // Spaces were removed above, so every entry is joined here with exactly "; " and the split
    // inside dedupeJoin finds the same entries again.
    cookies = dedupeJoin(joined, "; ");
    return cookies;
}

}  // namespace kestrune::http
