// Percent-encoding for query strings and form bodies (through percentEncode
// of url.h), and Base64 for Basic credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::http {

// Every byte of the text as "%XX" (upper-case hex). keepSafe: ASCII letters,
// digits, "-" and "." stay as they are. utf8: encode the text's UTF-8 bytes
// instead of its GBK bytes. The space is always "%20", never "+".
std::string urlEncode(std::string_view text, std::optional<bool> keepSafe = std::nullopt,
                      std::optional<bool> utf8 = std::nullopt);

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);

}  // namespace kestrune::http
