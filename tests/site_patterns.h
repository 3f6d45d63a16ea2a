// Every pattern the program runs over the sites' pages, named by site and
// use, with the options it runs with. Shared by the tests that compile them
// all and that check no page of the wrong kind matches them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sources/source0_site.h"
#include "sources/source1_site.h"
#include "sources/source2_site.h"
#include "update/update_site.h"

namespace kestrune::testing {

struct SitePattern {
    std::string name;  // begins with the site: "source0 …", "update …"
    std::string text;
    bool multiline = true;
    bool quotePlaceholder = false;
};

// source0Root: the root the 知轩藏书 patterns embed.
inline std::vector<SitePattern> everySitePattern(std::string_view source0Root) {
    return {
        {"source0 last result page", sources::source0::lastResultPagePattern()},
        {"source0 search entry", sources::source0::searchEntryPattern(source0Root)},
        {"source0 category last page", sources::source0::categoryLastPagePattern(source0Root)},
        {"source0 category page links", sources::source0::categoryPageLinksPattern(source0Root)},
        {"source0 listing", sources::source0::listingPattern(source0Root)},
        {"source0 cover image", sources::source0::coverImagePattern()},
        {"source0 cover link", sources::source0::coverLinkPattern()},
        {"source0 mirrors", sources::source0::mirrorPattern()},
        {"source1 hit count", sources::source1::hitCountPattern()},
        {"source1 search id", sources::source1::searchIdPattern()},
        {"source1 search entry", sources::source1::searchEntryPattern()},
        {"source1 category pages", sources::source1::categoryPagesPattern()},
        {"source1 listing", sources::source1::listingPattern()},
        {"source1 cover", sources::source1::coverPattern()},
        {"source2 last page", sources::source2::lastPagePattern()},
        // Run single-line with the quote placeholder on, as the search runs it.
        {"source2 hit count", sources::source2::hitCountPattern(), false, true},
        {"source2 search entry", sources::source2::searchEntryPattern()},
        {"source2 category total", sources::source2::categoryTotalPattern()},
        {"source2 listing", sources::source2::listingPattern()},
        {"source2 cover", sources::source2::coverPattern()},
        {"source2 address list", sources::source2::addressListPattern()},
        {"source2 rar link", sources::source2::rarLinkPattern()},
        {"update versions", update::versionPattern()},
    };
}

}  // namespace kestrune::testing
