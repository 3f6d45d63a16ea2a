// Every pattern the program runs over the sites' pages, named by site and
// use, with the options it runs with, as the built-in descriptors give them.
// Shared by the tests that compile them all and that check no page of the
// wrong kind matches them; the tests that speak of one site's pattern or
// address by name find it here, read from that site's descriptor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sources/engine.h"
#include "sources/site_descriptor.h"
#include "sources/site_flows.h"
#include "text/gbk.h"
#include "update/update_site.h"

namespace kestrune::testing {

struct SitePattern {
    std::string name;  // begins with the site: "source0 …", "update …"
    std::string text;
    bool multiline = true;
    bool quotePlaceholder = false;
};

inline const sources::SiteDescriptor& builtinSite(int source) {
    static const std::vector<sources::SiteDescriptor> sites = [] {
        std::vector<sources::SiteDescriptor> out;
        for (const sources::BuiltinSiteFile& file : sources::builtinSiteFiles())
            out.push_back(*sources::parseSiteDescriptor(file.text, std::string(file.name), nullptr));
        return out;
    }();
    return sites.at(static_cast<std::size_t>(source));
}

// Text before and after "{text}" (or another placeholder) in an address form
// or a form body.
inline std::string headOf(const std::string& form, std::string_view placeholder = "{text}") {
    return form.substr(0, form.find(placeholder));
}
inline std::string tailOf(const std::string& form, std::string_view placeholder = "{text}") {
    return form.substr(form.find(placeholder) + placeholder.size());
}

// source0Root: the root the 知轩藏书 patterns embed.
inline std::vector<SitePattern> everySitePattern(std::string_view source0Root) {
    std::vector<SitePattern> out;
    const auto add = [&out](const std::string& name, const sources::SitePattern& p, std::string_view root) {
        out.push_back({name, p.withRoot(root), p.multiline, p.quotePlaceholder});
    };
    for (int s = 0; s < 3; ++s) {
        const sources::SiteDescriptor& d = builtinSite(s);
        const std::string site = "source" + std::to_string(s) + " ";
        const std::string_view root = s == 0 ? source0Root : std::string_view();
        if (d.search.lastPage) add(site + "last page", *d.search.lastPage, root);
        if (d.search.hitCount) add(site + "hit count", *d.search.hitCount, root);
        if (d.search.searchId) add(site + "search id", *d.search.searchId, root);
        add(site + "search entry", d.search.entry.pattern, root);
        for (const sources::SitePattern& p : d.listing.pages) add(site + p.field, p, root);
        add(site + "listing", d.listing.entry.pattern, root);
        for (const sources::SitePattern& p : d.covers) add(site + p.field, p, root);
        if (d.file.downloadPage) add(site + "download page", *d.file.downloadPage, root);
        if (d.file.link) add(site + "file link", *d.file.link, root);
    }
    out.push_back({"update versions", update::versionPattern()});
    return out;
}

}  // namespace kestrune::testing

// The built-in sites' patterns and addresses under the names the tests knew
// them by, read from the descriptors.
namespace kestrune::sources::source0 {
inline std::string lastResultPagePattern() { return testing::builtinSite(0).search.lastPage->text; }
inline std::string searchEntryPattern(std::string_view root) {
    return testing::builtinSite(0).search.entry.pattern.withRoot(root);
}
inline std::string categoryLastPagePattern(std::string_view root) {
    return testing::builtinSite(0).listing.pages.at(0).withRoot(root);
}
inline std::string categoryPageLinksPattern(std::string_view root) {
    return testing::builtinSite(0).listing.pages.at(1).withRoot(root);
}
inline std::string listingPattern(std::string_view root) {
    return testing::builtinSite(0).listing.entry.pattern.withRoot(root);
}
inline std::string coverImagePattern() { return testing::builtinSite(0).covers.at(0).text; }
inline std::string coverLinkPattern() { return testing::builtinSite(0).covers.at(1).text; }
inline std::string mirrorPattern() { return testing::builtinSite(0).file.link->text; }
}  // namespace kestrune::sources::source0

namespace kestrune::sources::source1 {
inline const std::string kSearchFormPath = testing::builtinSite(1).search.form;
inline const std::string kSearchBodyHead = testing::headOf(testing::builtinSite(1).search.body);
inline const std::string kSearchBodyTail = testing::tailOf(testing::builtinSite(1).search.body);
inline const std::string kResultPagePath = testing::headOf(testing::builtinSite(1).search.resultPage, "{index}");
inline const std::string kResultPageSearchId =
    testing::headOf(testing::tailOf(testing::builtinSite(1).search.resultPage, "{index}"), "{search_id}");
inline const std::string kHighlightOpen = testing::builtinSite(1).search.entry.cells[1].deletions.at(0);
inline const std::string kHighlightClose = testing::builtinSite(1).search.entry.cells[1].deletions.at(1);
inline const std::string kFilePath = testing::headOf(testing::builtinSite(1).file.address, "{title}");
inline const std::string kFileExtension = testing::tailOf(testing::builtinSite(1).file.address, "{title}");
inline std::string hitCountPattern() { return testing::builtinSite(1).search.hitCount->text; }
inline std::string searchIdPattern() { return testing::builtinSite(1).search.searchId->text; }
inline std::string searchEntryPattern() { return testing::builtinSite(1).search.entry.pattern.text; }
inline std::string categoryPagesPattern() { return testing::builtinSite(1).listing.pages.at(0).text; }
inline std::string listingPattern() { return testing::builtinSite(1).listing.entry.pattern.text; }
inline std::string coverPattern() { return testing::builtinSite(1).covers.at(0).text; }
}  // namespace kestrune::sources::source1

namespace kestrune::sources::source2 {
inline const std::string kSearchFormPath = testing::builtinSite(2).search.form;
inline const std::string kTitleBodyHead = testing::headOf(testing::builtinSite(2).search.titleForm.body);
inline const std::string kTitleBodyTail = testing::tailOf(testing::builtinSite(2).search.titleForm.body);
inline const std::string kAuthorBodyHead = testing::headOf(testing::builtinSite(2).search.authorForm.body);
// Up to the encoded 搜索 the body ends with.
inline const std::string kAuthorBodyTail =
    testing::headOf(testing::tailOf(testing::builtinSite(2).search.authorForm.body), "%");
inline std::string lastPagePattern() { return testing::builtinSite(2).search.lastPage->text; }
inline std::string hitCountPattern() { return testing::builtinSite(2).search.hitCount->text; }
inline std::string searchEntryPattern() { return testing::builtinSite(2).search.entry.pattern.text; }
inline std::string categoryTotalPattern() { return testing::builtinSite(2).listing.pages.at(0).text; }
inline std::string listingPattern() { return testing::builtinSite(2).listing.entry.pattern.text; }
inline std::string coverPattern() { return testing::builtinSite(2).covers.at(0).text; }
inline std::string addressListPattern() { return testing::builtinSite(2).file.downloadPage->text; }
inline std::string rarLinkPattern() { return testing::builtinSite(2).file.link->text; }
}  // namespace kestrune::sources::source2

// The finders of the built-in sites, under the names the tests knew them by.
namespace kestrune::sources {
inline std::vector<ListingEntry> source0SearchEntries(const std::string& page, const std::string& root) {
    return searchEntries(testing::builtinSite(0), page, root);
}
inline std::vector<ListingEntry> source1SearchEntries(const std::string& page, const std::string& root) {
    return searchEntries(testing::builtinSite(1), page, root);
}
inline std::vector<ListingEntry> source2SearchEntries(const std::string& page, const std::string& root) {
    return searchEntries(testing::builtinSite(2), page, root);
}
inline std::vector<ListingEntry> source2ListingEntries(const std::string& page, const std::string& root) {
    return listingEntries(testing::builtinSite(2), page, root);
}
inline long long source1PageCount(long long hits) {
    return resultPageCount(*testing::builtinSite(1).search.hitCount, hits);
}
// As text: empty for no page.
inline std::string source2PageCount(const std::string& hitCount) {
    const long long pages = resultPageCount(*testing::builtinSite(2).search.hitCount, text::atoiText(hitCount));
    return pages > 0 ? std::to_string(pages) : std::string();
}
// The page count a category page's total gives, as text; empty without a total.
inline std::string countSource2Pages(const std::string& page) {
    const PatternHit hit = firstMatching(testing::builtinSite(2).listing.pages, page, {});
    if (hit.pattern == nullptr) return {};
    return std::to_string(hit.pattern->pagesFor(text::atoiText(hit.group)));
}
}  // namespace kestrune::sources
