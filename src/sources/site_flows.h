// The procedures every book source shares, reading a descriptor's data
// (site_descriptor.h): the finders that turn a page into entries, a page
// count or a cover address, the addresses a descriptor makes, and the three
// search flows — a paged query, a posted form with a search id, title and
// author forms. The engine (engine.h) runs them; none knows a site of its
// own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sources/engine_run.h"
#include "sources/listing_loop.h"
#include "sources/site_descriptor.h"

namespace kestrune::sources {

// ---- finders ---------------------------------------------------------------------

// The pattern's group of its first match (root put in the pattern); nullopt
// when it does not match.
std::optional<std::string> firstGroup(const SitePattern& pattern, const std::string& page,
                                      const std::string& root = {});
// How often the pattern matches page.
int matchCount(const SitePattern& pattern, const std::string& page, const std::string& root = {});

// The entries of a page by a descriptor's entry rule.
std::vector<ListingEntry> entriesOf(const EntryRule& rule, const std::string& page, const std::string& root);
std::vector<ListingEntry> searchEntries(const SiteDescriptor& site, const std::string& page, const std::string& root);
std::vector<ListingEntry> listingEntries(const SiteDescriptor& site, const std::string& page, const std::string& root);

// Which of a list of patterns (tried in order) matched first, how often,
// and its group read as a number; pattern is nullptr when none matched.
struct PatternHit {
    const SitePattern* pattern = nullptr;
    int matches = 0;
    std::string group;
};
PatternHit firstMatching(const std::vector<SitePattern>& patterns, const std::string& page, const std::string& root);

// The number of pages a category page announces (0 when none; not bounded).
long long categoryPageCount(const SiteDescriptor& site, const std::string& page, const std::string& root);

// The cover address on a book page: the first cover pattern that matches.
std::optional<std::string> findCoverAddress(const SiteDescriptor& site, const std::string& page,
                                            const std::string& root);

// ---- addresses --------------------------------------------------------------------

// text with each "{NAME}" of values replaced.
std::string fillAddress(const std::string& form, const std::vector<std::pair<std::string, std::string>>& values);

// The address of a paged query's first answer (root put before it), and of
// a result page of the form flows: index from 0, with the search id (form
// with search id) or the last page's link (title and author forms).
std::string queryAddress(const SiteDescriptor& site, const std::string& root, const std::string& text);
std::string formResultPageAddress(const SiteDescriptor& site, const std::string& root, long long index,
                                  const std::string& searchIdOrLastLink);

// ---- searches ----------------------------------------------------------------------

enum class FormKind { title, author };
// Posts a form flow's form (the form with a search id, or the title or
// author form) with text; the answer as GBK text (empty when it failed).
Page postSearchForm(const Run& run, const SiteDescriptor& site, const std::string& text, FormKind which);

// Runs the site's search flow for text, handing rows on as it goes.
void searchSite(const SiteDescriptor& site, const ListingRun& run, const std::string& text);

}  // namespace kestrune::sources
