// A strict UTF-8 check for the text tests.
#pragma once

#include <string_view>

namespace kestrune::testing {

// Strict UTF-8 check: shortest forms, no surrogates, nothing above U+10FFFF.
inline bool wellFormedUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte fixes the length; continuation bytes 80 to BF, C0, C1 and F5 upward give 0
        // and are rejected.
        int len = c < 0x80                   ? 1
                  : (c >= 0xC2 && c < 0xE0)  ? 2
                  : (c >= 0xE0 && c < 0xF0)  ? 3
                  : (c >= 0xF0 && c <= 0xF4) ? 4
                                             : 0;
        if (len == 0 || i + len > s.size()) return false;
        // The mask keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Indexed by length, this rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // F4 90 80 80 decodes to 0x110000 and fails the upper bound.
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

}  // namespace kestrune::testing
