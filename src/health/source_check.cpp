#include "health/source_check.h"

#include <functional>
#include <initializer_list>
#include <utility>

#include "download/link_resolution.h"
#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "match/regex_matcher.h"
#include "picture/picture.h"
#include "sources/book_details.h"
#include "sources/category_browse.h"
#include "sources/site_flows.h"
#include "sources/site_roots.h"
#include "text/gbk.h"
#include "update/update_check.h"
#include "update/update_site.h"

namespace kestrune::health {

namespace {

using sources::FileFlow;
using sources::ListingEntry;
using sources::SearchFlow;
using sources::SiteDescriptor;
using sources::SitePattern;

// What a request gave: the page, or why it failed.
struct Fetched {
    std::string address;
    std::string text;
    std::string failure;  // empty: the request did not fail
    bool ok() const { return failure.empty(); }
};

// Runs fetch, noting the first failed request it made.
Fetched watched(std::string address, const std::function<std::string()>& fetch) {
    const http::FailureTally tally;
    Fetched out{std::move(address), fetch(), {}};
    if (tally.count() > 0) out.failure = tally.failures().front().reason;
    return out;
}

// A page at an address made from root and a path, as the flows fetch it:
// one that leaves root's site fails unsent.
Fetched fetchPage(const std::string& address, const std::string& root) {
    return watched(address, [&] { return http::fetchSitePage(address, root); });
}

// ---- the steps of every source ----------------------------------------------------

// A step's pattern as reports name it.
struct Named {
    std::string name;
    std::string field;
};

Named named(const SitePattern& p) { return {p.name, p.field + ".pattern"}; }

// Names joined with " or ", for a list of patterns none of which matched.
Named anyOf(const std::vector<SitePattern>& patterns, const std::string& field) {
    Named out{{}, field};
    for (const SitePattern& p : patterns) out.name += (out.name.empty() ? "" : " or ") + p.name;
    return out;
}

// The report of one source, step by step.
class Steps {
public:
    Steps(int source, std::string descriptor) : source_(source), descriptor_(std::move(descriptor)) {}

    // A pattern run over a page: ok with its count, no match, or the page's
    // failure. True when it matched.
    bool pattern(const std::string& step, const Named& what, const Fetched& page, int matches,
                 std::string noMatchReason = {}) {
        const bool matched = page.ok() && matches > 0 && noMatchReason.empty();
        if (!page.ok()) {
            add(step, what, page.address, Outcome::failed, 0, page.failure);
        } else if (matched) {
            add(step, what, page.address, Outcome::ok, matches, {});
        } else {
            add(step, what, page.address, Outcome::noMatch, matches, std::move(noMatchReason));
        }
        return matched;
    }
    void skipped(const std::string& step, const Named& what, const std::string& reason) {
        add(step, what, {}, Outcome::skipped, 0, reason);
    }
    void add(std::string step, const Named& what, std::string address, Outcome outcome, int matches,
             std::string reason) {
        reports_.push_back({source_, std::move(step), what.name, std::move(address), outcome, matches,
                            std::move(reason), descriptor_, what.field});
    }
    std::vector<StepReport> take() { return std::move(reports_); }

private:
    int source_;
    std::string descriptor_;
    std::vector<StepReport> reports_;
};

const Named kPicture{"picture", {}};
const Named kFirstByte{"first byte", {}};
const Named kRedirect{"redirect", {}};

// The steps after the listing, by the site's flows, for skipping them.
std::vector<std::pair<std::string, Named>> stepsAfterListing(const SiteDescriptor& site) {
    std::vector<std::pair<std::string, Named>> rest = {{"details", named(site.covers.front())}, {"cover", kPicture}};
    switch (site.file.flow) {
        case FileFlow::downloadPageLink: rest.push_back({"download", named(*site.file.link)}); break;
        case FileFlow::addressFromTitle: break;
        case FileFlow::twoPagesAndRedirect:
            rest.push_back({"download", named(*site.file.downloadPage)});
            rest.push_back({"download", named(*site.file.link)});
            rest.push_back({"download", kRedirect});
            break;
    }
    rest.push_back({"file", kFirstByte});
    switch (site.search.flow) {
        case SearchFlow::pagedQuery: break;
        case SearchFlow::formWithSearchId:
            rest.push_back({"search", named(*site.search.hitCount)});
            rest.push_back({"search", named(*site.search.searchId)});
            break;
        case SearchFlow::titleAndAuthorForms:
            rest.push_back({"search", named(*site.search.lastPage)});
            rest.push_back({"search", named(*site.search.hitCount)});
            break;
    }
    rest.push_back({"search", named(site.search.entry.pattern)});
    return rest;
}

// The first page of the first category: its page count and its entries.
std::optional<ListingEntry> listFirstCategory(Steps& steps, const SiteDescriptor& site) {
    const std::string root = site.root();
    const Fetched page = fetchPage(sources::categoryAddress(site, 0).value_or(root), root);
    const sources::PatternHit count = sources::firstMatching(site.listing.pages, page.text, root);
    steps.pattern("listing",
                  count.pattern != nullptr ? named(*count.pattern) : anyOf(site.listing.pages, "listing.pages"), page,
                  count.matches);
    const std::vector<ListingEntry> entries = sources::listingEntries(site, page.text, root);
    if (!steps.pattern("listing", named(site.listing.entry.pattern), page, static_cast<int>(entries.size())))
        return std::nullopt;
    return entries.front();
}

// The book's page as the detail view reads it, and the cover address on it.
std::optional<std::string> findCover(Steps& steps, const SiteDescriptor& site, const Fetched& bookPage) {
    const sources::PatternHit cover = sources::firstMatching(site.covers, bookPage.text, site.root());
    if (!steps.pattern("details",
                       cover.pattern != nullptr ? named(*cover.pattern) : anyOf(site.covers, "details.covers"),
                       bookPage, cover.matches))
        return std::nullopt;
    return sources::findCoverAddress(site, bookPage.text);
}

void decodeCover(Steps& steps, const std::optional<std::string>& coverAddress) {
    if (!coverAddress) {
        steps.skipped("cover", kPicture, "no cover address on the book page");
        return;
    }
    const Fetched bytes = watched(*coverAddress, [&] { return http::readUrlBytes(*coverAddress); });
    if (!bytes.ok()) {
        steps.add("cover", kPicture, bytes.address, Outcome::failed, 0, bytes.failure);
    } else if (!picture::decodePicture(bytes.text)) {
        steps.add("cover", kPicture, bytes.address, Outcome::failed, 0,
                  "not a PNG or JPEG picture (" + std::to_string(bytes.text.size()) + " bytes)");
    } else {
        steps.add("cover", kPicture, bytes.address, Outcome::ok, 1, {});
    }
}

// Asks for the first byte of the file alone: the link leads somewhere that
// serves it. Nothing is written. An address made from a root (siteRoot not
// empty) must stay on its site; one a page named is the file's own.
void probeFile(Steps& steps, const std::optional<std::string>& address, const std::string& siteRoot) {
    if (!address || address->empty()) {
        steps.skipped("file", kFirstByte, "no download address");
        return;
    }
    http::Transfer t;
    t.url = *address;
    t.headerLines = {"Accept: */*", "Range: bytes=0-0"};
    t.connectTimeout = t.stallTimeout = std::chrono::seconds(30);
    // A server that ignores the range would send the whole file: one piece
    // is enough.
    t.sink.headers = [](long, std::string_view) { return true; };
    t.sink.body = [](std::string_view) { return false; };
    long status = 0;
    const Fetched answer = watched(*address, [&] {
        if (!siteRoot.empty() && !http::staysOnSite(*address, siteRoot)) return std::string();
        const http::TransferResult result = http::perform(t);
        status = result.status;
        return std::string();
    });
    if (!answer.ok()) {
        steps.add("file", kFirstByte, answer.address, Outcome::failed, 0, answer.failure);
    } else if (status != 200 && status != 206) {
        steps.add("file", kFirstByte, answer.address, Outcome::failed, 0, "HTTP " + std::to_string(status));
    } else {
        steps.add("file", kFirstByte, answer.address, Outcome::ok, 1, {});
    }
}

// The file's address, worked out step by step as the download button's flow
// does, each pattern reported.
std::optional<std::string> findFile(Steps& steps, const SiteDescriptor& site, const ListingEntry& book,
                                    const Fetched& detailPage) {
    const std::string root = site.fileRoot();
    switch (site.file.flow) {
        case FileFlow::downloadPageLink: {
            const Fetched page = fetchPage(download::downloadPageAddress(site, book.title, book.row[7]), root);
            const sources::PatternHit link = sources::firstMatching({*site.file.link}, page.text, root);
            if (!steps.pattern("download", named(*site.file.link), page, link.matches)) return std::nullopt;
            return link.group;
        }
        case FileFlow::addressFromTitle: return download::titleFileAddress(site, book.title, book.row[7]);
        case FileFlow::twoPagesAndRedirect: break;
    }
    // The detail view and the download button read the same book page.
    const std::string bookAddress = download::bookPageAddress(site, book.row[7]);
    const Fetched bookPage = bookAddress == detailPage.address ? detailPage : fetchPage(bookAddress, root);
    const sources::PatternHit downloadPath = sources::firstMatching({*site.file.downloadPage}, bookPage.text, root);
    if (!steps.pattern("download", named(*site.file.downloadPage), bookPage, downloadPath.matches)) {
        steps.skipped("download", named(*site.file.link), "no download page on the book page");
        steps.skipped("download", kRedirect, "no download page on the book page");
        return std::nullopt;
    }
    const Fetched downloadPage = fetchPage(root + downloadPath.group, root);
    const sources::PatternHit rarLink = sources::firstMatching({*site.file.link}, downloadPage.text, root);
    if (!steps.pattern("download", named(*site.file.link), downloadPage, rarLink.matches)) {
        steps.skipped("download", kRedirect, "no link on the download page");
        return std::nullopt;
    }
    const std::string link = root + rarLink.group;
    const Fetched target =
        watched(link, [&] { return http::staysOnSite(link, root) ? download::redirectTarget(link) : std::string(); });
    if (!steps.pattern("download", kRedirect, target, target.text.empty() ? 0 : 1,
                       target.text.empty() ? "the answer names no Location" : ""))
        return std::nullopt;
    return download::fileAddressOf(target.text, link, site.file.extension);
}

// The search result holds the listed book: its title among the entries.
void findListedBook(Steps& steps, const SiteDescriptor& site, const Fetched& page, const std::string& title) {
    const std::vector<ListingEntry> entries = sources::searchEntries(site, page.text, site.root());
    bool found = false;
    for (const ListingEntry& entry : entries) found = found || entry.title == title;
    std::string missing;
    if (!entries.empty() && !found) missing = "\"" + text::utf8FromGbk(title) + "\" is not among the results";
    steps.pattern("search", named(site.search.entry.pattern), page, static_cast<int>(entries.size()), missing);
}

// A search for the listed book's title, as the site's search flow asks.
void searchListedBook(Steps& steps, const SiteDescriptor& site, const std::string& title) {
    const std::string root = site.root();
    const SiteDescriptor::Search& search = site.search;
    switch (search.flow) {
        case SearchFlow::pagedQuery:
            findListedBook(steps, site, fetchPage(sources::queryAddress(site, title), root), title);
            return;
        case SearchFlow::formWithSearchId: {
            const Fetched answer = watched(
                root + search.form, [&] { return sources::postSearchForm(site, title, sources::FormKind::title); });
            steps.pattern("search", named(*search.hitCount), answer,
                          sources::matchCount(*search.hitCount, answer.text, root));
            const sources::PatternHit id = sources::firstMatching({*search.searchId}, answer.text, root);
            if (!steps.pattern("search", named(*search.searchId), answer, id.matches)) {
                steps.skipped("search", named(search.entry.pattern), "no search id in the answer");
                return;
            }
            findListedBook(steps, site, fetchPage(sources::formResultPageAddress(site, 0, id.group), root), title);
            return;
        }
        case SearchFlow::titleAndAuthorForms: {
            const Fetched answer = watched(
                root + search.form, [&] { return sources::postSearchForm(site, title, sources::FormKind::title); });
            const sources::PatternHit lastPage = sources::firstMatching({*search.lastPage}, answer.text, root);
            steps.pattern("search", named(*search.lastPage), answer, lastPage.matches);
            const sources::PatternHit hits = sources::firstMatching({*search.hitCount}, answer.text, root);
            steps.pattern("search", named(*search.hitCount), answer, hits.matches);
            if (lastPage.group.empty() || hits.matches < 1) {
                steps.skipped("search", named(search.entry.pattern), "no result page named in the answer");
                return;
            }
            // As the title search lists it: the last page alone, or page 0.
            const long long count = text::atoiText(hits.group);
            const bool single = count >= search.titleForm.singlePageMin && count <= search.titleForm.singlePageMax;
            findListedBook(
                steps, site,
                fetchPage(single ? root + lastPage.group : sources::formResultPageAddress(site, 0, lastPage.group),
                          root),
                title);
            return;
        }
    }
}

std::vector<StepReport> checkSite(int source, const SiteDescriptor& site) {
    Steps steps(source, site.fileName);
    const std::optional<ListingEntry> book = listFirstCategory(steps, site);
    if (!book) {
        for (const auto& [step, what] : stepsAfterListing(site)) steps.skipped(step, what, "no book listed");
        return steps.take();
    }
    const Fetched bookPage = fetchPage(book->row[6] + book->row[7], site.root());
    decodeCover(steps, findCover(steps, site, bookPage));
    // The file flow that makes the file's address from the title makes it
    // from a root; the others take it from a page.
    probeFile(steps, findFile(steps, site, *book, bookPage),
              site.file.flow == FileFlow::addressFromTitle ? site.fileRoot() : std::string());
    searchListedBook(steps, site, book->title);
    return steps.take();
}

const std::string& updatePageName() {
    static const std::string name = "update page";
    return name;
}

std::string sourceName(int source) {
    const SiteDescriptor* site = sources::site(source);
    return site != nullptr ? text::utf8FromGbk(site->name) : updatePageName();
}

// Pads UTF-8 text to columns on a terminal: a Chinese character takes two.
std::string padded(const std::string& text, std::size_t columns) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width >= columns ? text + " " : text + std::string(columns - width, ' ');
}

}  // namespace

std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::ok: return "ok";
        case Outcome::noMatch: return "no match";
        case Outcome::failed: return "failed";
        case Outcome::skipped: return "skipped";
    }
    return "failed";
}

std::vector<StepReport> checkSource(int source) {
    const SiteDescriptor* site = sources::site(source);
    return site != nullptr ? checkSite(source, *site) : std::vector<StepReport>{};
}

std::vector<StepReport> checkUpdatePage() {
    Steps steps(kUpdatePageSource, {});
    const Fetched page = fetchPage(update::updatePageAddress(), sources::siteRoot(sources::SiteRoot::update));
    match::RegexMatcher versions;
    versions.create(update::versionPattern(), page.text);
    steps.pattern("update", {"versionPattern", {}}, page, versions.matchCount());
    return steps.take();
}

std::vector<StepReport> checkSources(std::optional<int> onlySource) {
    if (onlySource) return checkSource(*onlySource);
    std::vector<StepReport> all;
    for (int source = 0; source < sources::siteCount(); ++source) {
        std::vector<StepReport> steps = checkSource(source);
        all.insert(all.end(), steps.begin(), steps.end());
    }
    std::vector<StepReport> update = checkUpdatePage();
    all.insert(all.end(), update.begin(), update.end());
    return all;
}

std::string patternPlace(const StepReport& step) {
    if (step.descriptor.empty()) return {};
    return step.field.empty() ? step.descriptor : step.descriptor + ": " + step.field;
}

bool allOk(const std::vector<StepReport>& steps) {
    for (const StepReport& step : steps)
        if (step.outcome != Outcome::ok) return false;
    return true;
}

std::string reportTable(const std::vector<StepReport>& steps) {
    std::string out = padded("source", 14) + padded("step", 10) + padded("pattern", 28) +
                      padded("descriptor field", 52) + padded("outcome", 14) + "address\n";
    for (const StepReport& step : steps) {
        std::string outcome(outcomeName(step.outcome));
        if (step.outcome == Outcome::ok || (step.outcome == Outcome::noMatch && step.matches > 0))
            outcome += " (" + std::to_string(step.matches) + ")";
        out += padded(sourceName(step.source), 14) + padded(step.step, 10) + padded(step.pattern, 28) +
               padded(patternPlace(step), 52) + padded(outcome, 14) + text::utf8FromGbk(step.address);
        if (!step.reason.empty()) out += (step.address.empty() ? "" : "  ") + std::string("— ") + step.reason;
        out += '\n';
    }
    return out;
}

}  // namespace kestrune::health
