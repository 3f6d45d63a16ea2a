#include "health/source_check.h"

#include <functional>
#include <initializer_list>
#include <utility>

#include "download/link_resolution.h"
#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "match/regex_matcher.h"
#include "sources/book_details.h"
#include "sources/category_browse.h"
#include "picture/picture.h"
#include "sources/site_roots.h"
#include "sources/source0_search.h"
#include "sources/source0_site.h"
#include "sources/source1_search.h"
#include "sources/source1_site.h"
#include "sources/source2_search.h"
#include "sources/source2_site.h"
#include "text/gbk.h"
#include "update/update_check.h"
#include "update/update_site.h"

namespace kestrune::health {

namespace {

using sources::ListingEntry;
using sources::SiteRoot;
using sources::siteRoot;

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

Fetched fetchPage(const std::string& address) {
    return watched(address, [&] { return http::fetchPageText(address); });
}

// How often a pattern matched a page, and group 1 of its first match (empty
// text when none).
struct Matched {
    int count = 0;
    std::string first;
};

Matched matchOf(const std::string& pattern, const std::string& page) {
    match::RegexMatcher matcher;
    matcher.create(pattern, page);
    const int count = matcher.matchCount();
    return {count, count > 0 ? matcher.subMatchText(1, 1) : std::string()};
}

int countMatches(const std::string& pattern, const std::string& page) { return matchOf(pattern, page).count; }

// The report of one source, step by step.
class Steps {
public:
    explicit Steps(int source) : source_(source) {}

    // A pattern run over a page: ok with its count, no match, or the page's
    // failure. True when it matched.
    bool pattern(const std::string& step, const std::string& name, const Fetched& page, int matches,
                 std::string noMatchReason = {}) {
        const bool matched = page.ok() && matches > 0 && noMatchReason.empty();
        if (!page.ok()) {
            add(step, name, page.address, Outcome::failed, 0, page.failure);
        } else if (matched) {
            add(step, name, page.address, Outcome::ok, matches, {});
        } else {
            add(step, name, page.address, Outcome::noMatch, matches, std::move(noMatchReason));
        }
        return matched;
    }
    void skipped(const std::string& step, const std::string& name, const std::string& reason) {
        add(step, name, {}, Outcome::skipped, 0, reason);
    }
    // Every step after the listing, when it listed no book.
    void skipAfterListing(std::initializer_list<std::pair<const char*, const char*>> rest) {
        for (const auto& [step, name] : rest) skipped(step, name, "no book listed");
    }
    void add(std::string step, std::string name, std::string address, Outcome outcome, int matches,
             std::string reason) {
        reports_.push_back({source_, std::move(step), std::move(name), std::move(address), outcome, matches,
                            std::move(reason)});
    }
    std::vector<StepReport> take() { return std::move(reports_); }

private:
    int source_;
    std::vector<StepReport> reports_;
};

// ---- the steps every source shares ----------------------------------------------

// The first page of the first category: its page count (pageCount gives the
// count's pattern name and how many matched) and its entries.
std::optional<ListingEntry> listFirstCategory(
    Steps& steps, int source, const std::function<std::pair<std::string, int>(const std::string&)>& pageCount,
    const std::string& listingRoot) {
    const Fetched page = fetchPage(*sources::categoryAddress(source, 0));
    const auto [countPattern, counted] = pageCount(page.text);
    steps.pattern("listing", countPattern, page, counted);

    std::vector<ListingEntry> entries;
    if (source == 0) entries = sources::source0ListingEntries(page.text, listingRoot);
    if (source == 1) entries = sources::source1ListingEntries(page.text, listingRoot);
    if (source == 2) entries = sources::source2ListingEntries(page.text, listingRoot);
    if (!steps.pattern("listing", "listingPattern", page, static_cast<int>(entries.size()))) return std::nullopt;
    return entries.front();
}

// The book's page, as the detail view reads it (the row's last two cells),
// and the cover address on it. patternName names the cover pattern.
std::optional<std::string> findCover(Steps& steps, int source, const Fetched& bookPage,
                                     const std::string& patternName, int matches) {
    if (!steps.pattern("details", patternName, bookPage, matches)) return std::nullopt;
    return sources::findCoverAddress(source, bookPage.text);
}

void decodeCover(Steps& steps, const std::optional<std::string>& coverAddress) {
    if (!coverAddress) {
        steps.skipped("cover", "picture", "no cover address on the book page");
        return;
    }
    const Fetched bytes = watched(*coverAddress, [&] { return http::readUrlBytes(*coverAddress); });
    if (!bytes.ok()) {
        steps.add("cover", "picture", bytes.address, Outcome::failed, 0, bytes.failure);
    } else if (!picture::decodePicture(bytes.text)) {
        steps.add("cover", "picture", bytes.address, Outcome::failed, 0,
                  "not a PNG or JPEG picture (" + std::to_string(bytes.text.size()) + " bytes)");
    } else {
        steps.add("cover", "picture", bytes.address, Outcome::ok, 1, {});
    }
}

// Asks for the first byte of the file alone: the link leads somewhere that
// serves it. Nothing is written.
void probeFile(Steps& steps, const std::optional<std::string>& address) {
    if (!address || address->empty()) {
        steps.skipped("file", "first byte", "no download address");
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
        const http::TransferResult result = http::perform(t);
        status = result.status;
        return std::string();
    });
    if (!answer.ok()) {
        steps.add("file", "first byte", answer.address, Outcome::failed, 0, answer.failure);
    } else if (status != 200 && status != 206) {
        steps.add("file", "first byte", answer.address, Outcome::failed, 0, "HTTP " + std::to_string(status));
    } else {
        steps.add("file", "first byte", answer.address, Outcome::ok, 1, {});
    }
}

// The search result holds the listed book: its title among the entries.
void findListedBook(Steps& steps, const std::string& patternName, const Fetched& page,
                    const std::vector<ListingEntry>& entries, const std::string& title) {
    bool found = false;
    for (const ListingEntry& entry : entries) found = found || entry.title == title;
    std::string missing;
    if (!entries.empty() && !found) missing = "\"" + text::utf8FromGbk(title) + "\" is not among the results";
    steps.pattern("search", patternName, page, static_cast<int>(entries.size()), missing);
}

// ---- each source's own ---------------------------------------------------------------------

std::vector<StepReport> checkSource0() {
    Steps steps(0);
    const std::string root = siteRoot(SiteRoot::source0);
    const auto pageCount = [&](const std::string& page) -> std::pair<std::string, int> {
        if (const int n = countMatches(sources::source0::categoryLastPagePattern(root), page)) {
            return {"categoryLastPagePattern", n};
        }
        if (const int n = countMatches(sources::source0::categoryPageLinksPattern(root), page)) {
            return {"categoryPageLinksPattern", n};
        }
        return {"categoryLastPagePattern or categoryPageLinksPattern", 0};
    };
    const std::optional<ListingEntry> book = listFirstCategory(steps, 0, pageCount, root);
    if (!book) {
        steps.skipAfterListing({{"details", "coverImagePattern"},
                                {"cover", "picture"},
                                {"download", "mirrorPattern"},
                                {"file", "first byte"},
                                {"search", "searchEntryPattern"}});
        return steps.take();
    }

    const Fetched bookPage = fetchPage(book->row[6] + book->row[7]);
    std::string coverPattern = "coverImagePattern";
    int covers = countMatches(sources::source0::coverImagePattern(), bookPage.text);
    if (covers == 0) {
        coverPattern = "coverLinkPattern";
        covers = countMatches(sources::source0::coverLinkPattern(), bookPage.text);
        if (covers == 0) coverPattern = "coverImagePattern or coverLinkPattern";
    }
    decodeCover(steps, findCover(steps, 0, bookPage, coverPattern, covers));

    const Fetched downloadPage =
        fetchPage(root + std::string(sources::source0::kDownloadPagePath) + book->row[7]);
    const Matched mirror = matchOf(sources::source0::mirrorPattern(), downloadPage.text);
    std::optional<std::string> link;
    if (steps.pattern("download", "mirrorPattern", downloadPage, mirror.count)) link = mirror.first;
    probeFile(steps, link);

    const Fetched results = fetchPage(sources::source0QueryAddress(root, book->title));
    findListedBook(steps, "searchEntryPattern", results, sources::source0SearchEntries(results.text, root),
                   book->title);
    return steps.take();
}

std::vector<StepReport> checkSource1() {
    Steps steps(1);
    const std::string root = siteRoot(SiteRoot::source1);
    const auto pageCount = [](const std::string& page) -> std::pair<std::string, int> {
        return {"categoryPagesPattern", countMatches(sources::source1::categoryPagesPattern(), page)};
    };
    const std::optional<ListingEntry> book = listFirstCategory(steps, 1, pageCount, root);
    if (!book) {
        steps.skipAfterListing({{"details", "coverPattern"},
                                {"cover", "picture"},
                                {"file", "first byte"},
                                {"search", "hitCountPattern"},
                                {"search", "searchIdPattern"},
                                {"search", "searchEntryPattern"}});
        return steps.take();
    }

    const Fetched bookPage = fetchPage(book->row[6] + book->row[7]);
    decodeCover(steps, findCover(steps, 1, bookPage, "coverPattern",
                                 countMatches(sources::source1::coverPattern(), bookPage.text)));

    probeFile(steps, download::resolveSource1(book->title).address);

    const std::string formAddress = root + std::string(sources::source1::kSearchFormPath);
    const Fetched answer = watched(formAddress, [&] { return sources::postSource1Search(book->title); });
    steps.pattern("search", "hitCountPattern", answer, countMatches(sources::source1::hitCountPattern(), answer.text));
    const Matched id = matchOf(sources::source1::searchIdPattern(), answer.text);
    if (!steps.pattern("search", "searchIdPattern", answer, id.count)) {
        steps.skipped("search", "searchEntryPattern", "no search id in the answer");
        return steps.take();
    }
    const Fetched results = fetchPage(sources::source1ResultPageAddress(root, 0, id.first));
    findListedBook(steps, "searchEntryPattern", results, sources::source1SearchEntries(results.text, root),
                   book->title);
    return steps.take();
}

std::vector<StepReport> checkSource2() {
    Steps steps(2);
    const std::string root = siteRoot(SiteRoot::source2);
    const auto pageCount = [](const std::string& page) -> std::pair<std::string, int> {
        return {"categoryTotalPattern", countMatches(sources::source2::categoryTotalPattern(), page)};
    };
    const std::optional<ListingEntry> book = listFirstCategory(steps, 2, pageCount, root);
    if (!book) {
        steps.skipAfterListing({{"details", "coverPattern"},
                                {"cover", "picture"},
                                {"download", "addressListPattern"},
                                {"download", "rarLinkPattern"},
                                {"download", "redirect"},
                                {"file", "first byte"},
                                {"search", "lastPagePattern"},
                                {"search", "hitCountPattern"},
                                {"search", "searchEntryPattern"}});
        return steps.take();
    }

    // The detail view and the download button both read the book's page.
    const Fetched bookPage = fetchPage(root + book->row[7]);
    decodeCover(steps, findCover(steps, 2, bookPage, "coverPattern",
                                 countMatches(sources::source2::coverPattern(), bookPage.text)));

    std::optional<std::string> file;
    const Matched downloadPath = matchOf(sources::source2::addressListPattern(), bookPage.text);
    if (!steps.pattern("download", "addressListPattern", bookPage, downloadPath.count)) {
        steps.skipped("download", "rarLinkPattern", "no download page on the book page");
        steps.skipped("download", "redirect", "no download page on the book page");
    } else {
        const Fetched downloadPage = fetchPage(root + downloadPath.first);
        const Matched rarLink = matchOf(sources::source2::rarLinkPattern(), downloadPage.text);
        if (!steps.pattern("download", "rarLinkPattern", downloadPage, rarLink.count)) {
            steps.skipped("download", "redirect", "no link on the download page");
        } else {
            const std::string link = root + rarLink.first;
            const Fetched target = watched(link, [&] { return download::redirectTarget(link); });
            if (steps.pattern("download", "redirect", target, target.text.empty() ? 0 : 1,
                              target.text.empty() ? "the answer names no Location" : "")) {
                file = download::rarAddressOf(target.text);
            }
        }
    }
    probeFile(steps, file);

    const std::string formAddress = root + std::string(sources::source2::kSearchFormPath);
    const Fetched answer = watched(formAddress, [&] {
        return sources::postSource2Form(book->title, sources::Source2Form::title);
    });
    const Matched lastPage = matchOf(sources::source2::lastPagePattern(), answer.text);
    steps.pattern("search", "lastPagePattern", answer, lastPage.count);
    // Read as the search reads it: one line, any case, "#引号" for a quote.
    match::RegexMatcher hits;
    hits.create(sources::source2::hitCountPattern(), answer.text, false, false, true, true);
    steps.pattern("search", "hitCountPattern", answer, hits.matchCount());
    if (lastPage.first.empty() || hits.matchCount() < 1) {
        steps.skipped("search", "searchEntryPattern", "no result page named in the answer");
        return steps.take();
    }
    // Fewer than ten hits: the last page is the one page; else page 0.
    const std::string firstPage = text::atoiText(hits.subMatchText(1, 2)) < 10
                                      ? root + lastPage.first
                                      : sources::source2ResultPageAddress(root, lastPage.first, 0);
    const Fetched results = fetchPage(firstPage);
    findListedBook(steps, "searchEntryPattern", results, sources::source2SearchEntries(results.text, root),
                   book->title);
    return steps.take();
}

const std::string& sourceName(int source) {
    static const std::string names[] = {text::utf8FromGbk(sources::source0::sourceName()),
                                        text::utf8FromGbk(sources::source1::sourceName()),
                                        text::utf8FromGbk(sources::source2::sourceName())};
    static const std::string update = "update page";
    return source >= 0 && source <= 2 ? names[source] : update;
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
    switch (source) {
    case 0: return checkSource0();
    case 1: return checkSource1();
    case 2: return checkSource2();
    default: return {};
    }
}

std::vector<StepReport> checkUpdatePage() {
    Steps steps(kUpdatePageSource);
    const Fetched page = fetchPage(update::updatePageAddress());
    steps.pattern("update", "versionPattern", page, countMatches(update::versionPattern(), page.text));
    return steps.take();
}

std::vector<StepReport> checkSources(std::optional<int> onlySource) {
    if (onlySource) return checkSource(*onlySource);
    std::vector<StepReport> all;
    for (int source = 0; source <= 2; ++source) {
        std::vector<StepReport> steps = checkSource(source);
        all.insert(all.end(), steps.begin(), steps.end());
    }
    std::vector<StepReport> update = checkUpdatePage();
    all.insert(all.end(), update.begin(), update.end());
    return all;
}

bool allOk(const std::vector<StepReport>& steps) {
    for (const StepReport& step : steps)
        if (step.outcome != Outcome::ok) return false;
    return true;
}

std::string reportTable(const std::vector<StepReport>& steps) {
    std::string out = padded("source", 14) + padded("step", 10) + padded("pattern", 28) + padded("outcome", 14) +
                      "address\n";
    for (const StepReport& step : steps) {
        std::string outcome(outcomeName(step.outcome));
        if (step.outcome == Outcome::ok || (step.outcome == Outcome::noMatch && step.matches > 0))
            outcome += " (" + std::to_string(step.matches) + ")";
        out += padded(sourceName(step.source), 14) + padded(step.step, 10) + padded(step.pattern, 28) +
               padded(outcome, 14) + text::utf8FromGbk(step.address);
        if (!step.reason.empty()) out += (step.address.empty() ? "" : "  ") + std::string("— ") + step.reason;
        out += '\n';
    }
    return out;
}

}  // namespace kestrune::health
