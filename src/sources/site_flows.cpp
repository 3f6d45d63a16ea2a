#include "sources/site_flows.h"

#include <algorithm>
#include <memory>

#include "http/com_request.h"
#include "http/http_request.h"
#include "http/transport.h"
#include "http/url_encode.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/pages_in_order.h"
#include "text/gbk.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

const std::string& patternRejected() { return u8"正则创建失败，请检查正则表达式语句是否有误！"_gbk; }
const std::string& nothingMatched() { return u8"匹配失败，请检检查正则语句是否有误，数量：0"_gbk; }
const std::string& messageTitle() { return u8"信息："_gbk; }

bool create(match::RegexMatcher& matcher, const SitePattern& pattern, const std::string& page,
            const std::string& root) {
    return matcher.create(pattern.withRoot(root), page, false, pattern.multiline, true, pattern.quotePlaceholder);
}

std::string cellOf(const CellRule& rule, const match::RegexMatcher& m, int i, const std::string& root) {
    std::string value;
    switch (rule.from) {
        case CellRule::From::group: value = m.subMatchText(i, rule.group); break;
        case CellRule::From::text: value = rule.text; break;
        case CellRule::From::root: value = root; break;
    }
    for (const std::string& deletion : rule.deletions) value = text::replaceAll(value, deletion, "");
    for (const Cleanup step : rule.cleanups)
        value = step == Cleanup::listingText ? cleanListingText(value) : text::removeSpaces(value);
    return value;
}

PageListing resultListing(const SiteDescriptor& site) {
    return {[&site](const std::string& page, const std::string& root) { return searchEntries(site, page, root); },
            site.search.scopeFilter ? EntryFilter::searchScope : EntryFilter::none,
            site.search.messagesAfterEntry ? MessagesAfterEntry::yes : MessagesAfterEntry::no,
            &site.search.entry.pattern};
}

std::string encodedKeyword(const SiteDescriptor& site, const std::string& text) {
    return http::urlEncode(text, std::nullopt, site.search.charset == Charset::utf8);
}

// HTTP/2 is offered only to a site whose pages go side by side: there it
// puts them on one connection. Otherwise every request is HTTP/1.1, its
// header lines exactly as written.
bool offersHttp2(const SiteDescriptor& site) { return site.search.pagesInFlight > 1; }

PageFlow pageFlow(const SiteDescriptor& site) {
    const bool sideBySide = site.search.pagesInFlight > 1;
    return {static_cast<std::size_t>(site.search.pagesInFlight), offersHttp2(site), sideBySide};
}

// Connections for the result pages, made while the first request is under
// way — only for a site that allows pages side by side.
std::unique_ptr<http::SpareConnections> sparesFor(const SiteDescriptor& site, const std::string& root) {
    if (site.search.pagesInFlight <= 1) return nullptr;
    return std::make_unique<http::SpareConnections>(root, site.search.pagesInFlight - 1);
}

// ---- paged query ----------------------------------------------------------------

void searchPagedQuery(const SiteDescriptor& site, const ListingRun& run, const std::string& text) {
    const std::string root = run.run.session.root(site);
    const PageListing listing = resultListing(site);
    const auto spares = sparesFor(site, root);
    const std::string firstQuery = queryAddress(site, root, text);
    const Page page = fetchPage(run.run, firstQuery, root, offersHttp2(site));
    if (run.superseded()) return;

    const std::optional<std::string> lastPage = firstGroupOn(run.run, *site.search.lastPage, page, root);
    const long long pages = std::min(text::atoiText(lastPage.value_or(std::string())), kMaxListedPages);
    // Without a last-page link the result is one page: the query page
    // itself, fetched once more. A link whose number is not a number (or 0)
    // would list nothing although the page holds entries, so it is read the
    // same way.
    if (!lastPage || pages < 1) {
        listPages(run, {firstQuery}, root, listing, pageFlow(site));
        return;
    }
    // Page 1 is fetched again here, through the numbered address form.
    std::vector<std::string> addresses;
    for (long long n = 1; n <= pages; ++n)
        addresses.push_back(root + fillAddress(site.search.resultPage, {{"text", text}, {"page", std::to_string(n)}}));
    listPages(run, addresses, root, listing, pageFlow(site), listing.messages);
}

// ---- a posted form with a search id -----------------------------------------------

void searchFormWithSearchId(const SiteDescriptor& site, const ListingRun& run, const std::string& text) {
    const std::string root = run.run.session.root(site);
    const auto spares = sparesFor(site, root);
    const Page answer = postSearchForm(run.run, site, text, FormKind::title);
    if (run.superseded()) return;

    const std::optional<std::string> hits = firstGroupOn(run.run, *site.search.hitCount, answer, root);
    const long long pages = hits ? resultPageCount(*site.search.hitCount, text::atoiText(*hits)) : 0;
    const std::string id = firstGroupOn(run.run, *site.search.searchId, answer, root).value_or(std::string());

    std::vector<std::string> addresses;
    for (long long i = 1; i <= pages; ++i) addresses.push_back(formResultPageAddress(site, root, i - 1, id));
    listPages(run, addresses, root, resultListing(site), pageFlow(site));
}

// ---- title and author forms -------------------------------------------------------

// What a form's answer tells: the last page's link when it has one, and the
// hit count (empty after a message, or when it has no last-page link and no
// hit-count sentence).
struct FormAnswer {
    std::optional<std::string> lastPageLink;
    std::string hitCount;
};

std::string readHitCount(const SiteDescriptor& site, const Run& run, const Page& answer, const std::string& root) {
    match::RegexMatcher hitCount;
    const SitePattern& pattern = *site.search.hitCount;
    if (!create(hitCount, pattern, answer.text, root)) {
        run.sawPattern(pattern, answer.address, answer.failure, 0, {});
        run.message({patternRejected(), messageTitle(), ui::MessageButtons::ok, ui::MessageIcon::error});
        return {};
    }
    const int matches = hitCount.matchCount();
    const std::string hits = matches >= 1 ? hitCount.subMatchText(1, pattern.group) : std::string();
    run.sawPattern(pattern, answer.address, answer.failure, matches, hits);
    if (matches < 1) {
        run.message({nothingMatched(), messageTitle(), ui::MessageButtons::ok, ui::MessageIcon::error});
        return {};
    }
    return hits;
}

FormAnswer readAnswer(const SiteDescriptor& site, const Run& run, const Page& answer, const std::string& root) {
    FormAnswer read;
    read.lastPageLink = firstGroupOn(run, *site.search.lastPage, answer, root);
    if (read.lastPageLink) {
        read.hitCount = readHitCount(site, run, answer, root);
    } else {
        // A result that fits one page comes without a pager; its hit-count
        // sentence tells it from a page that is no result (read quietly: an
        // error page is no fault of the pattern).
        read.hitCount = firstGroupOn(run, *site.search.hitCount, answer, root).value_or(std::string());
    }
    return read;
}

// Lists the result pages a form's answer names: without a last-page link
// the answer itself (the one page of a small result), the last-page link
// alone for the hit counts the form takes as one page, else the page loop.
void listAnswer(const SiteDescriptor& site, const ListingRun& run, const Page& answerPage, const FormAnswer& answer,
                FormKind which) {
    if (answer.hitCount.empty() || run.superseded()) return;
    const std::string root = run.run.session.root(site);
    const SearchForm& form = which == FormKind::title ? site.search.titleForm : site.search.authorForm;
    const long long hits = text::atoiText(answer.hitCount);
    const PageListing listing = resultListing(site);
    if (!answer.lastPageLink) {
        const std::vector<ListingEntry> entries = listing.entries(answerPage.text, root);
        run.run.sawPattern(*listing.pattern, answerPage.address, answerPage.failure, static_cast<int>(entries.size()),
                           entries.empty() ? std::string() : entries.front().title);
        long long handed = 0;
        appendEntries(run, entries, listing, &handed);
        run.run.sawOutcome(OutcomeStep::Kind::pageListed, handed, answerPage.address);
        return;
    }
    if (hits >= form.singlePageMin && hits <= form.singlePageMax) {
        listPages(run, {root + *answer.lastPageLink}, root, listing, pageFlow(site));
        return;
    }
    const long long pages = resultPageCount(*site.search.hitCount, hits);
    std::vector<std::string> addresses;
    for (long long i = 1; i <= pages; ++i)
        addresses.push_back(formResultPageAddress(site, root, i - 1, *answer.lastPageLink));
    listPages(run, addresses, root, listing, pageFlow(site));
}

// Posts one form with the search text and lists what it answers.
void searchByForm(const SiteDescriptor& site, const ListingRun& run, const std::string& text, FormKind which) {
    if (run.superseded()) return;
    const Page answer = postSearchForm(run.run, site, text, which);
    if (run.superseded()) return;
    const std::string root = run.run.session.root(site);
    listAnswer(site, run, answer, readAnswer(site, run.run, answer, root), which);
}

void searchTitleAndAuthorForms(const SiteDescriptor& site, const ListingRun& run, const std::string& text) {
    const int scope = run.query->scope();
    if (scope < 0 || scope > 2) return;
    const auto spares = sparesFor(site, run.run.session.root(site));
    if (scope != 0) {
        searchByForm(site, run, text, scope == 1 ? FormKind::title : FormKind::author);
        return;
    }
    // Title form, its pages, then the author form: one after another, the
    // title rows first. The author search takes the search text as it is
    // once the title search is done.
    searchByForm(site, run, text, FormKind::title);
    if (run.superseded()) return;
    searchByForm(site, run, run.query->text(), FormKind::author);
}

}  // namespace

// ---- finders ---------------------------------------------------------------------

std::optional<std::string> firstGroup(const SitePattern& pattern, const std::string& page, const std::string& root) {
    match::RegexMatcher matcher;
    create(matcher, pattern, page, root);
    if (matcher.matchCount() < 1) return std::nullopt;
    return matcher.subMatchText(1, pattern.group);
}

int matchCount(const SitePattern& pattern, const std::string& page, const std::string& root) {
    match::RegexMatcher matcher;
    create(matcher, pattern, page, root);
    return matcher.matchCount();
}

std::vector<ListingEntry> entriesOf(const EntryRule& rule, const std::string& page, const std::string& root) {
    match::RegexMatcher m;
    // One match past the cap tells that the page was cut.
    m.stopAfter(kMaxRowsPerPage + 1);
    create(m, rule.pattern, page, root);
    std::vector<ListingEntry> out;
    int count = m.matchCount();
    if (count > kMaxRowsPerPage) {
        count = kMaxRowsPerPage;
        CutPages::note();
    }
    out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 1; i <= count; ++i) {
        ListingEntry entry;
        for (std::size_t c = 0; c < entry.row.size(); ++c) entry.row[c] = cellOf(rule.cells[c], m, i, root);
        // The scope test reads title and author before their defaults.
        entry.title = entry.row[1];
        entry.author = entry.row[2];
        for (std::size_t c = 0; c < entry.row.size(); ++c)
            if (entry.row[c].empty() && rule.cells[c].fallback) entry.row[c] = *rule.cells[c].fallback;
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<ListingEntry> searchEntries(const SiteDescriptor& site, const std::string& page, const std::string& root) {
    return entriesOf(site.search.entry, page, root);
}

std::vector<ListingEntry> listingEntries(const SiteDescriptor& site, const std::string& page, const std::string& root) {
    return entriesOf(site.listing.entry, page, root);
}

PatternHit firstMatching(const std::vector<SitePattern>& patterns, const std::string& page, const std::string& root) {
    for (const SitePattern& p : patterns) {
        match::RegexMatcher m;
        create(m, p, page, root);
        if (m.matchCount() >= 1) return {&p, m.matchCount(), m.subMatchText(1, p.group)};
    }
    return {};
}

long long categoryPageCount(const SiteDescriptor& site, const std::string& page, const std::string& root) {
    const PatternHit hit = firstMatching(site.listing.pages, page, root);
    if (hit.pattern == nullptr) return 0;
    return hit.pattern->pagesFor(text::atoiText(hit.group));
}

std::optional<std::string> findCoverAddress(const SiteDescriptor& site, const std::string& page,
                                            const std::string& root) {
    const PatternHit hit = firstMatching(site.covers, page, root);
    if (hit.pattern == nullptr) return std::nullopt;
    return hit.group;
}

// ---- addresses --------------------------------------------------------------------

std::string fillAddress(const std::string& form, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    for (std::size_t i = 0; i < form.size();) {
        bool replaced = false;
        if (form[i] == '{') {
            for (const auto& [name, value] : values) {
                if (form.compare(i + 1, name.size(), name) == 0 && i + 1 + name.size() < form.size() &&
                    form[i + 1 + name.size()] == '}') {
                    out += value;
                    i += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += form[i++];
    }
    return out;
}

std::string queryAddress(const SiteDescriptor& site, const std::string& root, const std::string& text) {
    // The keyword goes into the address as typed; the transport encodes what
    // the wire needs.
    return root + fillAddress(site.search.query, {{"text", text}});
}

std::string formResultPageAddress(const SiteDescriptor& site, const std::string& root, long long index,
                                  const std::string& searchIdOrLastLink) {
    // The last result page's link up to and including its last "-" (empty
    // when it holds none).
    const long long dash = text::findLastText(searchIdOrLastLink, "-");
    const std::string prefix = dash >= 1 ? searchIdOrLastLink.substr(0, static_cast<std::size_t>(dash)) : std::string();
    return root + fillAddress(site.search.resultPage, {{"index", std::to_string(index)},
                                                       {"search_id", searchIdOrLastLink},
                                                       {"last_page_prefix", prefix}});
}

// ---- searches ----------------------------------------------------------------------

Page postSearchForm(const Run& run, const SiteDescriptor& site, const std::string& text, FormKind which) {
    const std::string root = run.session.root(site);
    http::ComRequest request;
    request.url = root + site.search.form;
    Page answer{request.url, {}, {}};
    const http::RequestWitness witness;
    const auto heard = [&] {
        if (!witness.failures().empty()) answer.failure = witness.failures().front();
        run.sawRequest(answer.address, "POST", answer.failure);
        return answer;
    };
    if (!http::staysOnSite(request.url, root)) return heard();
    request.method = http::Method::Post;
    const std::string& body = site.search.flow == SearchFlow::formWithSearchId ? site.search.body
                              : which == FormKind::title                       ? site.search.titleForm.body
                                                                               : site.search.authorForm.body;
    request.bodyText = fillAddress(body, {{"text", encodedKeyword(site, text)}});
    if (site.search.flow == SearchFlow::formWithSearchId) {
        // The search id carries the search: no cookie is sent or kept.
        request.cookies = std::string();
        request.autoMergeCookies = false;
    }
    request.cancelled = run.cancelled();
    request.http2 = offersHttp2(site);
    const std::string bytes = http::comHttpRequest(request).bytes;
    answer.text = site.search.charset == Charset::utf8 ? text::gbkFromUtf8(bytes) : bytes;
    return heard();
}

void searchSite(const SiteDescriptor& site, const ListingRun& run, const std::string& text) {
    switch (site.search.flow) {
        case SearchFlow::pagedQuery: searchPagedQuery(site, run, text); break;
        case SearchFlow::formWithSearchId: searchFormWithSearchId(site, run, text); break;
        case SearchFlow::titleAndAuthorForms: searchTitleAndAuthorForms(site, run, text); break;
    }
}

}  // namespace kestrune::sources
