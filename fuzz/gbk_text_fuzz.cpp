// The GBK text rules and the listing cleanup over arbitrary bytes. Input: a
// needle, a replacement and a charset name (each a length-prefixed piece),
// then the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "check.h"
#include "sources/listing_cleanup.h"
#include "text/gbk.h"

using namespace kestrune;

namespace {

// Byte for byte, the letters A to Z matching their lower case: the finds that
// ignore case compare so (a trail byte that is a letter folds too; the
// character stepping only keeps a match from starting on one).
bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The 1-based position found is inside the text and holds the needle.
void checkFound(const std::string& text, const std::string& needle, long long at, bool noCase) {
    if (at == -1) return;
    FUZZ_CHECK(at >= 1 && static_cast<std::size_t>(at) + needle.size() - 1 <= text.size());
    const std::string there = text.substr(static_cast<std::size_t>(at - 1), needle.size());
    FUZZ_CHECK(noCase ? sameIgnoringAsciiCase(there, needle) : there == needle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string needle = in.ConsumeRandomLengthString(16);
    const std::string replacement = in.ConsumeRandomLengthString(16);
    const std::string charset = in.ConsumeRandomLengthString(24);
    const std::string textBytes = in.ConsumeRemainingBytesAsString();

    const std::string utf8 = text::utf8FromGbk(textBytes);
    text::gbkFromUtf8(textBytes);
    // Text that read as GBK without a "?" survives the way back and forth.
    if (utf8.find('?') == std::string::npos) FUZZ_CHECK(text::utf8FromGbk(text::gbkFromUtf8(utf8)) == utf8);
    text::gbkFromUtf16(text::utf16FromGbk(textBytes));
    text::isGbkCharset(charset);
    text::gbkFromCharset(textBytes, charset);

    if (!needle.empty()) {
        const long long start = static_cast<long long>(textBytes.size() % 7) - 1;
        checkFound(textBytes, needle, text::findText(textBytes, needle), false);
        checkFound(textBytes, needle, text::findText(textBytes, needle, start), false);
        checkFound(textBytes, needle, text::findTextNoCase(textBytes, needle, start), true);
        checkFound(textBytes, needle, text::findLastText(textBytes, needle), false);
        FUZZ_CHECK(text::containsText(textBytes, needle) == (text::findText(textBytes, needle) > 0));

        // The pieces joined again give the text (less one separator at its end).
        const auto pieces = text::splitText(textBytes, needle);
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? needle : std::string()) + pieces[i];
        FUZZ_CHECK(joined == textBytes || joined + needle == textBytes);

        const std::string replaced = text::replaceAll(textBytes, needle, replacement);
        if (replacement == needle) FUZZ_CHECK(replaced == textBytes);
        text::replaceTextPairs(textBytes, static_cast<long long>(needle.size()) - 3, start, needle.size() % 2 == 0,
                               {{needle, replacement}, {replacement, needle}});
    }

    FUZZ_CHECK(text::toLowerAscii(textBytes).size() == textBytes.size());
    FUZZ_CHECK(text::trimSpaces(textBytes).size() <= textBytes.size());
    FUZZ_CHECK(text::removeSpaces(textBytes).size() <= textBytes.size());
    FUZZ_CHECK(text::halfWidth(textBytes).size() <= textBytes.size());
    text::atoiText(textBytes);
    text::formatNumber(text::atofText(textBytes));
    // The cleanup only deletes.
    FUZZ_CHECK(cleanListingText(textBytes).size() <= textBytes.size());
    return 0;
}
