// Whether a file is a text at all. A file of binary named ".txt" (a
// picture, an archive, a program) still decodes — GB18030 maps most byte
// pairs to some character — into a "book" of nonsense; what gives it away
// is how much of it cannot be read: bytes that no encoding step could
// decode (kept as U+FFFD) and bytes read as control characters, which no
// novel holds beyond tabs, line ends and the odd form feed.
//
// More than kMostUnreadablePercent of a file's bytes that way and it is no
// text. A real book with a damaged stretch stays far below that: a few
// hundred bad bytes in a megabyte are 0.03 %.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::book {

inline constexpr double kMostUnreadablePercent = 5.0;

struct TextTally {
    std::uint64_t bytes = 0;       // of the file read (after its byte-order mark)
    std::uint64_t unreadable = 0;  // of those, replaced or read as control characters
};

// The control characters in decoded UTF-8 text, tab, line feed, vertical
// tab, form feed and carriage return aside.
std::uint64_t controlCharacters(std::string_view utf8);

double unreadablePercent(const TextTally& tally);
bool readsAsText(const TextTally& tally);

// "not a text (12.3% of its bytes cannot be read as Chinese text)", and the
// same for the window, in Chinese (UTF-8).
std::string notATextReason(double percent);
std::string notATextReasonInChinese(double percent);

}  // namespace kestrune::book
