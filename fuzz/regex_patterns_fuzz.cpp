// Arbitrary patterns over arbitrary subjects: compile, match, read back,
// replace. Input: flag byte, pattern (length-prefixed), replacement
// (length-prefixed), subject.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "check.h"
#include "match/regex_matcher.h"

using kestrune::match::RegexMatcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::uint8_t flags = in.ConsumeIntegral<std::uint8_t>();
    const std::string pattern = in.ConsumeRandomLengthString(256);
    const std::string replacement = in.ConsumeRandomLengthString(32);
    const std::string subject = in.ConsumeRemainingBytesAsString();

    RegexMatcher matcher;
    if (!matcher.create(pattern, subject, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0))
        return 0;
    matcher.patternText();
    const int matches = matcher.matchCount();
    for (int m = 0; m <= matches + 1; ++m) {
        long long position = 0;
        matcher.matchText(m, &position);
        for (int g = 0; g <= matcher.subMatchCount() + 1; ++g) matcher.subMatchText(m, g, &position);
    }
    matcher.replace(replacement);
    // A copy shares the compiled pattern and answers the same.
    const RegexMatcher copy = matcher;
    FUZZ_CHECK(copy.matchCount() == matches);
    return 0;
}
