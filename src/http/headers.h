// Request header blocks and cookie texts: the small text operations the three
// request operations share. Everything here is plain GBK text work; nothing
// touches the network.
//
// A header block is header lines joined by "\r\n". A cookie text is entries
// ("name=value") joined by ";" as a caller writes them, or by "; " as the
// merge writes them; the merge is the program's whole cookie store: a caller
// keeps one cookie text and passes it to every request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::http {

// Drops lines without a colon, capitalises every "-"-separated word of each
// header name ("accept-encoding: gbk" -> "Accept-Encoding: gbk"), leaves the
// values alone and returns the block without a trailing "\r\n".
std::string normaliseHeaderBlock(std::string_view block);

// First byte a..z upper-cased; everything else unchanged.
std::string capitaliseFirst(std::string_view text);

// Value of the first line that starts with name (exact case): the text after
// the last "name: " of that line. Empty when there is no such line.
std::string headerValue(std::string_view block, std::string_view name);

// Everything after the last occurrence of separator; empty when absent.
std::string textAfterLast(std::string_view text, std::string_view separator);

// Text before the first separator at or after the 1-based start; empty when
// absent. ignoreCase compares ASCII letters without case.
std::string textBefore(std::string_view text, std::string_view separator,
                       std::optional<long long> start = std::nullopt,
                       std::optional<bool> ignoreCase = std::nullopt);

// Text between the first left marker (searched from start) and the next right
// marker after it; empty when either is absent. "#引号" in a marker stands for
// a double quote.
std::string textBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::optional<long long> start = std::nullopt,
                        std::optional<bool> ignoreCase = std::nullopt);

// Merges newCookies into cookies: spaces removed from both (both variables
// keep the space-free texts), new values win, old cookies the server did not
// mention follow them, "name=deleted" entries dropped, duplicates removed.
// The result is also written into cookies.
std::string mergeCookieText(std::string& cookies, std::string& newCookies);

// Text before the first "=" (the whole entry without one), trimmed.
std::string cookieName(std::string_view entry);

bool hasCookieNamed(const std::vector<std::string>& entries, std::string_view name);

// Splits at separator, keeps the first of equal pieces, joins again.
std::string dedupeJoin(std::string_view text, std::string_view separator);

// 1-based index of the first entry equal to text, or -1.
long long indexOfText(const std::vector<std::string>& entries, std::string_view text);

}  // namespace kestrune::http
