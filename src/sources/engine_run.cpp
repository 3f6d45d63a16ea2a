/*
 * Implements what a Run tells its observer, and the fetch and pattern helpers every flow goes
 * through. Each saw method forwards to the caller's steps only when one is set, so with no
 * observer it does nothing. fetchPage and firstGroupOn do their work first and then report it
 * through those methods. The observer therefore hears of each request and each pattern run,
 * including failed fetches and patterns that do not match.
 */
#include "sources/engine_run.h"

#include "http/http_request.h"
#include "match/regex_matcher.h"

namespace kestrune::sources {

void Run::sawRequest(const std::string& address, const std::string& method,
                     std::optional<http::RequestFailure> failure) const {
    if (caller.steps != nullptr) caller.steps->request(source, {address, method, std::move(failure)});
}

void Run::sawPattern(const SitePattern& pattern, const std::string& page,
                     const std::optional<http::RequestFailure>& pageFailure, int matches,
                     const std::string& group) const {
    if (caller.steps != nullptr) caller.steps->pattern(source, {&pattern, page, pageFailure, matches, group});
}

void Run::sawOutcome(OutcomeStep::Kind kind, long long count, const std::string& address) const {
    if (caller.steps != nullptr) caller.steps->outcome({kind, source, count, address});
}

Page fetchPage(const Run& run, const std::string& address, const std::string& root, bool http2) {
    Page page{address, {}, {}};
    // A run no longer wanted asks for nothing more.
    if (run.superseded()) return page;
    // The witness collects the failures of requests made while it lives; only the first becomes
    // the page's failure, and an empty list leaves failure unset.
    const http::RequestWitness witness;
    page.text = http::fetchSitePage(address, root, {run.cancelled(), run.caller.waiting}, http2);
    if (!witness.failures().empty()) page.failure = witness.failures().front();
    run.sawRequest(address, "GET", page.failure);
    return page;
}

std::optional<std::string> firstGroupOn(const Run& run, const SitePattern& pattern, const Page& page,
                                        const std::string& root) {
    match::RegexMatcher matcher;
    // The pattern is run on root-filled text, so the same descriptor reads pages whichever root
    // the session gives the site.
    matcher.create(pattern.withRoot(root), page.text, false, pattern.multiline, true, pattern.quotePlaceholder);
    const int matches = matcher.matchCount();
    std::optional<std::string> group;
    // Only the first match counts; with no match the group stays nullopt and the observer is told
    // an empty string.
    if (matches >= 1) group = matcher.subMatchText(1, pattern.group);
    run.sawPattern(pattern, page.address, page.failure, matches, group.value_or(std::string()));
    return group;
}

void notRunOn(const Run& run, const SitePattern& pattern, const Page& page) {
    run.sawPattern(pattern, page.address, page.failure, 0, {});
}

}  // namespace kestrune::sources
