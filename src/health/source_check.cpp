/*
 * Checks a source by driving the engine's own calls (openCategory, details, resolveFile, search)
 * with a Recorder that logs each request, pattern run and outcome, then reading those logs back
 * into StepReport rows through the Steps builder. checkSite chains the steps on the first listed
 * book: listing, then details and cover, then the file address, a one-byte probe of the file and a
 * search of the title. When the listing gives no book, every later step is added as skipped from
 * stepsAfterListing. Each step uses its own Recorder, whose stopped flag is the engine's cancel
 * signal. checkUpdatePage fetches the update page directly, and reportTable lays rows out as
 * padded text.
 */
#include "health/source_check.h"

#include <functional>
#include <initializer_list>
#include <utility>

#include <algorithm>

#include "http/http_request.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "match/regex_matcher.h"
#include "picture/picture.h"
#include "sources/engine.h"
#include "text/gbk.h"
#include "update/update_check.h"
#include "update/update_site.h"

namespace kestrune::health {

namespace {

using sources::FileFlow;
using sources::PatternStep;
using sources::SearchFlow;
using sources::SiteDescriptor;
using sources::SitePattern;

// ---- what the engine did -----------------------------------------------------------

// Every step of an engine run, in order; it stops the run where the check has
// seen enough: at a pattern of stopsUnmatched that found nothing, at the
// first listed page when stopAfterPage.
class Recorder final : public sources::Steps {
public:
    // The three logs keep the engine's calls in the order they came; the lookups below depend on
    // that order.
    std::vector<sources::RequestStep> requests;
    std::vector<PatternStep> patterns;
    std::vector<sources::OutcomeStep> outcomes;
    // Compared by address with PatternStep::pattern, so these must point into the same descriptor
    // the engine runs.
    std::vector<const SitePattern*> stopsUnmatched;
    bool stopAfterPage = false;
    // Read by the caller's cancelled callback; it is never reset, so once set the engine sees its
    // run cancelled.
    bool stopped = false;

    void request(int, const sources::RequestStep& step) override { requests.push_back(step); }
    void pattern(int, const PatternStep& step) override {
        patterns.push_back(step);
        // Only a run that found nothing, of a pattern listed in stopsUnmatched, stops the engine;
        // a matching run never does.
        if (step.matches == 0 &&
            std::find(stopsUnmatched.begin(), stopsUnmatched.end(), step.pattern) != stopsUnmatched.end())
            stopped = true;
    }
    void outcome(const sources::OutcomeStep& step) override {
        outcomes.push_back(step);
        // With stopAfterPage, the first listed page ends the run; the search step uses this to
        // stay on its first result page.
        if (stopAfterPage && step.kind == sources::OutcomeStep::Kind::pageListed) stopped = true;
    }

    // The caller a run lends it to: no pending messages, no message boxes.
    sources::Caller caller() {
        sources::Caller c;
        // The callback holds this, so the Caller is only usable while this Recorder lives; each
        // step keeps both local to one engine call.
        c.cancelled = [this] { return stopped; };
        c.steps = this;
        return c;
    }

    // The first run of pattern (nullptr: it did not run).
    const PatternStep* ranFirst(const SitePattern& pattern) const {
        for (const PatternStep& p : patterns)
            if (p.pattern == &pattern) return &p;
        return nullptr;
    }
    // Of a list of patterns tried in order: the first that matched, else the
    // first that ran (nullptr: none ran).
    const PatternStep* firstMatched(const std::vector<SitePattern>& list) const {
        const PatternStep* first = nullptr;
        // One pass in log order. For pages [A, B] run as A with 0 matches then B with 3, B is
        // returned; if both found nothing, A.
        for (const PatternStep& p : patterns) {
            const bool listed =
                std::any_of(list.begin(), list.end(), [&](const SitePattern& s) { return &s == p.pattern; });
            if (!listed) continue;
            if (p.matches > 0) return &p;
            if (first == nullptr) first = &p;
        }
        return first;
    }
    const sources::OutcomeStep* outcome(sources::OutcomeStep::Kind kind) const {
        for (const sources::OutcomeStep& o : outcomes)
            if (o.kind == kind) return &o;
        return nullptr;
    }
};

// ---- the report ----------------------------------------------------------------------

// A step's pattern as reports name it.
struct Named {
    std::string name;
    std::string field;
};

// The report's field is the descriptor field with ".pattern" added, e.g. "listing.entry" becomes
// "listing.entry.pattern".
Named named(const SitePattern& p) { return {p.name, p.field + ".pattern"}; }

// Names joined with " or ", for a list of patterns none of which matched.
Named anyOf(const std::vector<SitePattern>& patterns, const std::string& field) {
    Named out{{}, field};
    // Patterns named "a", "b" and "c" give "a or b or c".
    for (const SitePattern& p : patterns) out.name += (out.name.empty() ? "" : " or ") + p.name;
    return out;
}

// The report of one source, step by step.
class Steps {
public:
    Steps(int source, std::string sourceName, std::string descriptor)
        : source_(source), sourceName_(std::move(sourceName)), descriptor_(std::move(descriptor)) {}

    // A pattern's run: ok with its count, no match, or its page's failure.
    // True when it matched.
    bool pattern(const std::string& step, const Named& what, const PatternStep& ran, std::string noMatchReason = {}) {
        // A page failure wins over any match count and is reported with 0 matches. A non-empty
        // noMatchReason forces noMatch even when the pattern matched, which is how the search
        // reports a book missing from its results.
        const bool matched = !ran.pageFailure && ran.matches > 0 && noMatchReason.empty();
        if (ran.pageFailure) {
            add(step, what, ran.page, Outcome::failed, 0, ran.pageFailure->reason);
        } else if (matched) {
            add(step, what, ran.page, Outcome::ok, ran.matches, {});
        } else {
            add(step, what, ran.page, Outcome::noMatch, ran.matches, std::move(noMatchReason));
        }
        return matched;
    }
    // The pattern ran, or (when it could not, its run stopped first) is
    // skipped for reason.
    bool ranOrSkipped(const std::string& step, const Named& what, const PatternStep* ran, const std::string& reason) {
        // A skipped pattern returns false like a failed one, so callers stop the steps that depend
        // on it.
        if (ran != nullptr) return pattern(step, what, *ran);
        skipped(step, what, reason);
        return false;
    }
    void skipped(const std::string& step, const Named& what, const std::string& reason) {
        add(step, what, {}, Outcome::skipped, 0, reason);
    }
    void add(std::string step, const Named& what, std::string address, Outcome outcome, int matches,
             std::string reason) {
        // Brace order follows StepReport's members: source, name, step, pattern, address, outcome,
        // matches, reason, descriptor, field.
        reports_.push_back({source_, sourceName_, std::move(step), what.name, std::move(address), outcome, matches,
                            std::move(reason), descriptor_, what.field});
    }
    // Moves the rows out, so it is called once, at the end of a check.
    std::vector<StepReport> take() { return std::move(reports_); }

private:
    int source_;
    std::string sourceName_;
    std::string descriptor_;
    std::vector<StepReport> reports_;
};

// These rows name no descriptor pattern, so their field is empty and the table shows the
// descriptor file alone.
const Named kPicture{"picture", {}};
const Named kFirstByte{"first byte", {}};
const Named kRedirect{"redirect", {}};

// The steps after the listing, by the site's flows, for skipping them.
std::vector<std::pair<std::string, Named>> stepsAfterListing(const SiteDescriptor& site) {
    // covers.front() and each flow's optional patterns are dereferenced, so the descriptor must
    // set the patterns its own flows use. Rows are listed in the order the later steps add them.
    std::vector<std::pair<std::string, Named>> rest = {{"details", named(site.covers.front())}, {"cover", kPicture}};
    // addressFromTitle runs no download pattern, so it adds no download row.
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

// ---- the steps ------------------------------------------------------------------------

// The first category opened: its page count and the rows of its first page.
std::optional<sources::Row> listFirstCategory(Steps& steps, sources::Session& session, int source,
                                              const SiteDescriptor& site) {
    Recorder seen;
    std::vector<sources::Row> rows;
    // Returning true keeps the engine sending rows; every row of the first page is kept.
    const sources::RowSink take = [&rows](const sources::Row& row) {
        rows.push_back(row);
        return true;
    };
    // Category 0 of the source is the one opened.
    sources::openCategory(session, {source, 0}, seen.caller(), &take);
    const PatternStep* count = seen.firstMatched(site.listing.pages);
    const PatternStep* entries = seen.ranFirst(site.listing.entry.pattern);
    // When the page-count or entry pattern did not run, no listing row is added at all, and the
    // caller reports every later step as skipped.
    if (count == nullptr || entries == nullptr) return std::nullopt;
    // The count row names the pattern that matched, or, when none did, all of them joined with the
    // list's field.
    steps.pattern("listing", count->matches > 0 ? named(*count->pattern) : anyOf(site.listing.pages, "listing.pages"),
                  *count);
    // Only the entry pattern has to match and give a row; a count that found nothing is reported
    // but does not stop the check.
    if (!steps.pattern("listing", named(site.listing.entry.pattern), *entries) || rows.empty()) return std::nullopt;
    return rows.front();
}

// The book's details: the cover pattern on its page, and the cover decoded.
sources::BookCover showDetails(Steps& steps, sources::Session& session, int source, const SiteDescriptor& site,
                               const sources::Row& book) {
    Recorder seen;
    // The details call is keyed by cells 6 and 7 of the listed row joined together.
    sources::BookCover cover = sources::details(session, {source, book.cells[6] + book.cells[7]}, seen.caller());
    const PatternStep* found = seen.firstMatched(site.covers);
    const bool matched =
        found != nullptr &&
        steps.pattern("details", found->matches > 0 ? named(*found->pattern) : anyOf(site.covers, "details.covers"),
                      *found);
    // The cover is skipped both when the cover pattern did not match and when the details gave no
    // cover address.
    if (!matched || cover.address.empty()) {
        steps.skipped("cover", kPicture, "no cover address on the book page");
        return cover;
    }
    // The recorded request for the cover's address tells whether fetching it failed; with none
    // recorded, the bytes are decoded.
    const auto read = std::find_if(seen.requests.begin(), seen.requests.end(),
                                   [&](const sources::RequestStep& r) { return r.address == cover.address; });
    if (read != seen.requests.end() && read->failure) {
        steps.add("cover", kPicture, cover.address, Outcome::failed, 0, read->failure->reason);
    } else if (!picture::decodePicture(cover.bytes)) {
        // Worded in the form report_words rebuilds around the byte count.
        steps.add("cover", kPicture, cover.address, Outcome::failed, 0,
                  "not a PNG or JPEG picture (" + std::to_string(cover.bytes.size()) + " bytes)");
    } else {
        steps.add("cover", kPicture, cover.address, Outcome::ok, 1, {});
    }
    return cover;
}

// The file's address, worked out as the download button does, each pattern
// reported. A failed request of the file flow itself (an address made from
// the title that leaves its site) is *fileFailure.
std::optional<std::string> findFile(Steps& steps, sources::Session& session, int source, const SiteDescriptor& site,
                                    const sources::Row& book, const sources::BookCover& cover,
                                    std::optional<sources::RequestStep>* fileFailure) {
    Recorder seen;
    // In the two-page flow the engine stops as soon as the download-page or link pattern finds
    // nothing, since the redirect needs both.
    if (site.file.flow == FileFlow::twoPagesAndRedirect)
        seen.stopsUnmatched = {&*site.file.downloadPage, &*site.file.link};
    // cells[1] is the book's title, the same cell the search step looks for later.
    sources::FileQuery query{source, book.cells[1], book.cells[7], cover.page};
    const std::optional<sources::DownloadTarget> target = sources::resolveFile(session, query, seen.caller());
    switch (site.file.flow) {
        case FileFlow::downloadPageLink:
            if (!steps.ranOrSkipped("download", named(*site.file.link), seen.ranFirst(*site.file.link),
                                    "no download page"))
                return std::nullopt;
            break;
        case FileFlow::addressFromTitle:
            // No pattern runs in this flow; a failed last request is handed to probeFile, which
            // reports it as the file's row.
            if (!target && !seen.requests.empty() && seen.requests.back().failure) *fileFailure = seen.requests.back();
            break;
        case FileFlow::twoPagesAndRedirect: {
            // Each failure cascades: the steps after it are added as skipped with the reason that
            // names the missing page or link.
            if (!steps.ranOrSkipped("download", named(*site.file.downloadPage), seen.ranFirst(*site.file.downloadPage),
                                    "no book page")) {
                steps.skipped("download", named(*site.file.link), "no download page on the book page");
                steps.skipped("download", kRedirect, "no download page on the book page");
                return std::nullopt;
            }
            if (!steps.ranOrSkipped("download", named(*site.file.link), seen.ranFirst(*site.file.link),
                                    "no download page on the book page")) {
                steps.skipped("download", kRedirect, "no link on the download page");
                return std::nullopt;
            }
            const sources::OutcomeStep* redirected = seen.outcome(sources::OutcomeStep::Kind::redirected);
            // The last request logged is taken as the one asked for the redirect.
            const sources::RequestStep& asked = seen.requests.back();
            if (asked.failure) {
                steps.add("download", kRedirect, asked.address, Outcome::failed, 0, asked.failure->reason);
                return std::nullopt;
            }
            if (redirected == nullptr || redirected->address.empty()) {
                steps.add("download", kRedirect, asked.address, Outcome::noMatch, 0, "the answer names no Location");
                return std::nullopt;
            }
            steps.add("download", kRedirect, asked.address, Outcome::ok, 1, {});
            break;
        }
    }
    // Even with every row ok, no target means no address, and probeFile then skips the file.
    if (!target) return std::nullopt;
    return target->address;
}

// Asks for the first byte of the file alone: the link leads somewhere that
// serves it. Nothing is written.
void probeFile(Steps& steps, const std::optional<std::string>& address,
               const std::optional<sources::RequestStep>& refused) {
    // refused is set only when the request's failure is set, so its reason is there.
    if (refused) {
        steps.add("file", kFirstByte, refused->address, Outcome::failed, 0, refused->failure->reason);
        return;
    }
    if (!address || address->empty()) {
        steps.skipped("file", kFirstByte, "no download address");
        return;
    }
    http::Transfer t;
    t.url = *address;
    // The range asks for the first byte alone.
    t.headerLines = {"Accept: */*", "Range: bytes=0-0"};
    t.connectTimeout = t.stallTimeout = std::chrono::seconds(30);
    // A server that ignores the range would send the whole file: one piece
    // is enough.
    t.sink.headers = [](long, std::string_view) { return true; };
    t.sink.body = [](std::string_view) { return false; };
    // Made before the request so it collects that request's failures.
    const http::RequestWitness witness;
    const http::TransferResult result = http::perform(t);
    if (!witness.failures().empty()) {
        steps.add("file", kFirstByte, *address, Outcome::failed, 0, witness.failures().front().reason);
    } else if (result.status != 200 && result.status != 206) {
        steps.add("file", kFirstByte, *address, Outcome::failed, 0, "HTTP " + std::to_string(result.status));
    } else {
        steps.add("file", kFirstByte, *address, Outcome::ok, 1, {});
    }
}

// A search of the listed book's title, as the site's search flow runs it,
// to its first result page, which must hold the book.
void searchListedBook(Steps& steps, sources::Session& session, int source, const SiteDescriptor& site,
                      const std::string& title) {
    const SiteDescriptor::Search& search = site.search;
    Recorder seen;
    seen.stopAfterPage = true;
    // The search flows stop where the pattern they cannot go on without found nothing: the search
    // id, or the last-page link.
    if (search.flow == SearchFlow::formWithSearchId) seen.stopsUnmatched = {&*search.searchId};
    if (search.flow == SearchFlow::titleAndAuthorForms) seen.stopsUnmatched = {&*search.lastPage};
    std::vector<sources::Row> rows;
    // By title, as the title form searches.
    sources::search(
        session, {source, 1, title},
        [&rows](const sources::Row& row) {
            rows.push_back(row);
            return true;
        },
        seen.caller());

    std::string noResultPage = "no result page named in the answer";
    switch (search.flow) {
        case SearchFlow::pagedQuery: break;
        case SearchFlow::formWithSearchId: {
            // The hit count is reported but does not decide; only the search id must match for the
            // entry pattern to be read.
            steps.ranOrSkipped("search", named(*search.hitCount), seen.ranFirst(*search.hitCount), "no answer");
            if (!steps.ranOrSkipped("search", named(*search.searchId), seen.ranFirst(*search.searchId), "no answer")) {
                steps.skipped("search", named(search.entry.pattern), "no search id in the answer");
                return;
            }
            break;
        }
        case SearchFlow::titleAndAuthorForms: {
            // Both patterns are reported before either is tested, so neither row is lost when the
            // first one fails.
            const bool linked =
                steps.ranOrSkipped("search", named(*search.lastPage), seen.ranFirst(*search.lastPage), "no answer");
            const bool counted =
                steps.ranOrSkipped("search", named(*search.hitCount), seen.ranFirst(*search.hitCount), "no answer");
            if (!linked || !counted) {
                steps.skipped("search", named(search.entry.pattern), noResultPage);
                return;
            }
            break;
        }
    }
    // pagedQuery comes straight here, with no pattern of its own before the entries.
    const PatternStep* entries = seen.ranFirst(search.entry.pattern);
    if (entries == nullptr) {
        steps.skipped("search", named(search.entry.pattern), noResultPage);
        return;
    }
    const bool found =
        std::any_of(rows.begin(), rows.end(), [&](const sources::Row& r) { return r.cells[1] == title; });
    std::string missing;
    // Reported only when the entry pattern matched rows and none is the book; the title is
    // converted for the reason text, which report_words rewords.
    if (entries->matches > 0 && !found) missing = "\"" + text::utf8FromGbk(title) + "\" is not among the results";
    steps.pattern("search", named(search.entry.pattern), *entries, missing);
}

std::vector<StepReport> checkSite(sources::Session& session, int source, const SiteDescriptor& site) {
    // The site name is stored as UTF-8 and the descriptor's file name is the place shown for each
    // pattern.
    Steps steps(source, text::utf8FromGbk(site.name), site.fileName);
    const std::optional<sources::Row> book = listFirstCategory(steps, session, source, site);
    if (!book) {
        for (const auto& [step, what] : stepsAfterListing(site)) steps.skipped(step, what, "no book listed");
        return steps.take();
    }
    const sources::BookCover cover = showDetails(steps, session, source, site, *book);
    // Filled only by the addressFromTitle flow, when its request fails.
    std::optional<sources::RequestStep> refused;
    const std::optional<std::string> file = findFile(steps, session, source, site, *book, cover, &refused);
    probeFile(steps, file, refused);
    // The search runs whatever the file steps gave, since it needs only the listed title.
    searchListedBook(steps, session, source, site, book->cells[1]);
    return steps.take();
}

const std::string& updatePageName() {
    static const std::string name = "update page";
    return name;
}

std::string sourceName(const StepReport& step) {
    return step.source == kUpdatePageSource ? updatePageName() : step.sourceName;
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
    // Reached only for a value outside the enumerators.
    return "failed";
}

std::vector<StepReport> checkSource(sources::Session& session, int source) {
    const SiteDescriptor* site = session.site(source);
    // A source the session has no descriptor for gives no rows.
    return site != nullptr ? checkSite(session, source, *site) : std::vector<StepReport>{};
}

std::vector<StepReport> checkUpdatePage(sources::Session& session) {
    // No name and no descriptor, so patternPlace gives empty for this row.
    Steps steps(kUpdatePageSource, {}, {});
    const std::string root = session.roots().value(sources::SiteRoot::update);
    const std::string address = update::updatePageAddress(root);
    const http::RequestWitness witness;
    // No descriptor pattern, so pattern is nullptr; the page address is set and the failure and
    // match count are filled in below.
    PatternStep ran{nullptr, address, std::nullopt, 0, {}};
    const std::string page = http::fetchSitePage(address, root);
    if (!witness.failures().empty()) ran.pageFailure = witness.failures().front();
    match::RegexMatcher versions;
    // The version pattern is run over whatever page came back; Steps::pattern still reports a
    // failure first when the witness saw one.
    versions.create(update::versionPattern(), page);
    ran.matches = versions.matchCount();
    steps.pattern("update", {"versionPattern", {}}, ran);
    return steps.take();
}

std::vector<StepReport> checkSources(sources::Session& session, std::optional<int> onlySource) {
    // A single source is checked alone, without the update page.
    if (onlySource) return checkSource(session, *onlySource);
    std::vector<StepReport> all;
    for (int source = 0; source < session.siteCount(); ++source) {
        std::vector<StepReport> steps = checkSource(session, source);
        all.insert(all.end(), steps.begin(), steps.end());
    }
    std::vector<StepReport> update = checkUpdatePage(session);
    all.insert(all.end(), update.begin(), update.end());
    return all;
}

std::string patternPlace(const StepReport& step) {
    if (step.descriptor.empty()) return {};
    // For "a.json" and "listing.entry.pattern" this gives "a.json: listing.entry.pattern".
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
        // Counts are shown for ok rows and for a no-match with matches, the search that found rows
        // but not the book, e.g. "no match (12)".
        if (step.outcome == Outcome::ok || (step.outcome == Outcome::noMatch && step.matches > 0))
            outcome += " (" + std::to_string(step.matches) + ")";
        out += padded(sourceName(step), 14) + padded(step.step, 10) + padded(step.pattern, 28) +
               padded(patternPlace(step), 52) + padded(outcome, 14) + text::utf8FromGbk(step.address);
        // The reason follows a dash, set off by two spaces only when an address precedes it.
        if (!step.reason.empty()) out += (step.address.empty() ? "" : "  ") + std::string("— ") + step.reason;
        out += '\n';
    }
    return out;
}

}  // namespace kestrune::health
