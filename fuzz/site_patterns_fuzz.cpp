// Every pattern the program runs over the sites' pages, over an arbitrary
// page, with the options it runs with; every match and group read back.
#include <cstdlib>
#include <string>

#include "check.h"
#include "match/regex_matcher.h"
#include "site_patterns.h"

using kestrune::match::RegexMatcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto patterns = kestrune::testing::everySitePattern("http://127.0.0.1:47801");
    const std::string page(reinterpret_cast<const char*>(data), size);
    for (const auto& pattern : patterns) {
        RegexMatcher matcher;
        // Every site pattern compiles, whatever the page.
        FUZZ_CHECK(matcher.create(pattern.text, page, std::nullopt, pattern.multiline, std::nullopt,
                                  pattern.quotePlaceholder));
        const int matches = matcher.matchCount();
        FUZZ_CHECK(matches >= 0);
        for (int m = 1; m <= matches; ++m) {
            long long position = 0;
            matcher.matchText(m, &position);
            FUZZ_CHECK(position >= -2 && position <= static_cast<long long>(page.size()));
            for (int g = 1; g <= matcher.subMatchCount(); ++g) matcher.subMatchText(m, g, &position);
        }
        // Out-of-range indexes are answered, never read past.
        matcher.matchText(0);
        matcher.matchText(matches + 1);
        matcher.subMatchText(1, matcher.subMatchCount() + 1);
    }
    return 0;
}
