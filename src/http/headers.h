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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/methods.h"

namespace kestrune::http {

// Drops lines without a colon, capitalises every "-"-separated word of each
// header name ("accept-encoding: gbk" -> "Accept-Encoding: gbk"), leaves the
// values alone and returns the block without a trailing "\r\n".
std::string normaliseHeaderBlock(std::string_view block);

// First byte a..z upper-cased; everything else unchanged.
std::string capitaliseFirst(std::string_view text);

// Value of the first line that starts with name (exact case): the text after
// the last "name: " of that line. Empty when there is no such line. This is
// the request builder's own reading; headerField is how HTTP reads a header.
std::string headerValue(std::string_view block, std::string_view name);

// Whether a header name is name: ASCII letters compared without case.
bool sameHeaderName(std::string_view headerName, std::string_view name);

// When line is a header line named name (sameHeaderName, then ":"): the
// text after the colon without the spaces and tabs around it (and a final
// "\r"). nullopt for a line of another name.
std::optional<std::string_view> headerLineField(std::string_view line, std::string_view name);

// headerLineField of the first line of block named name; lines end in "\r\n"
// or "\n". nullopt when no line is.
std::optional<std::string_view> headerField(std::string_view block, std::string_view name);

// Trimmed text before / after the first ":" of a header line; empty when the
// line has no colon.
std::string lineHeaderName(std::string_view line);
std::string lineHeaderValue(std::string_view line);

// A default line of a request operation: text is appended to the block when
// search is not in it (ASCII letters compared without case). Each operation
// keeps its own table: the lines, their order and where the "\r\n" stands.
struct DefaultHeader {
    std::string_view search;
    std::string text;
    bool postOnly = false;  // considered only for POST
};

// The block with every default line it lacks appended, in table order.
std::string completeHeaderBlock(std::string block, std::span<const DefaultHeader> defaults, Method method);

// Merges newCookies into cookies: spaces removed from both (both variables
// keep the space-free texts), new values win, old cookies the server did not
// mention follow them, "name=deleted" entries dropped, duplicates removed.
// The result is also written into cookies.
std::string mergeCookieText(std::string& cookies, std::string& newCookies);

// Text before the first "=" (the whole entry without one), trimmed.
std::string cookieName(std::string_view entry);

bool hasCookieNamed(const std::vector<std::string>& entries, std::string_view name);

// The cookies of a header block's "Set-Cookie: " lines, each followed by "; ".
std::string collectSetCookies(std::string_view headerBlock);

// What the form and redirect requests report as their returned cookies: those
// of the header block without the final "; ", merged into cookies (which
// receives the merged text) when merge is on and cookies were given.
std::string returnedCookiesOf(std::string_view headerBlock, std::optional<std::string>& cookies, bool merge);

// Splits at separator, keeps the first of equal pieces, joins again.
std::string dedupeJoin(std::string_view text, std::string_view separator);

// 1-based index of the first entry equal to text, or -1.
long long indexOfText(const std::vector<std::string>& entries, std::string_view text);

}  // namespace kestrune::http
