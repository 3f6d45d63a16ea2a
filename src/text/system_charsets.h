// What the text conversions ask of the system, one body per system
// (system_charsets_posix.cpp, system_charsets_windows.cpp, chosen by CMake).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::text::system {

// Bytes in a charset the program has no decoder of its own for, to UTF-8;
// each byte the charset cannot read becomes "?". nullopt when the system
// does not know the charset.
std::optional<std::string> utf8FromCharset(std::string_view bytes, const std::string& charset);

// C strtod in the "C" locale, whatever the process's locale.
double strtodC(const char* text);

}  // namespace kestrune::text::system
