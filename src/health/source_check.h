// The health check of the book sources: every page pattern the program
// relies on, tried against the sites the roots point at, so that a site that
// is down, unreachable or redesigned says which step broke and why.
//
// For each source, in order (by its descriptor's flows): the first page of its first category (page
// count and listing patterns); the first book listed, its page (cover
// pattern) and its cover decoded; its download link worked out as the
// download button does (download-page and link patterns, or the redirect),
// with at most the first byte of the file asked for; a search for the book's
// title, whose result must hold the book. Then the update page's versions.
//
// Requests go through the same fetches as the window's; a failed one is also
// reported to the failure watchers (request_failures.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::health {

enum class Outcome {
    ok,       // the page came and the pattern matched
    noMatch,  // the page came, the pattern found nothing: the layout changed
    failed,   // the request failed (reason says why), or what came is unusable
    skipped,  // an earlier step gave nothing to go on (reason says what)
};

// "ok", "no match", "failed", "skipped".
std::string_view outcomeName(Outcome outcome);

inline constexpr int kUpdatePageSource = -1;

struct StepReport {
    int source = 0;       // an active source, or kUpdatePageSource
    std::string step;     // "listing", "details", "cover", "download", "file", "search", "update"
    std::string pattern;  // the pattern's name ("listingPattern", ...)
    std::string address;  // the page the pattern ran over (GBK/ASCII)
    Outcome outcome = Outcome::ok;
    int matches = 0;
    std::string reason;  // for failed and skipped; may say more for no match
    // Where the step's pattern is written: the descriptor file and the
    // field in it ("listing.entry.pattern"); the field is empty for a step
    // that runs no pattern, both for the update page.
    std::string descriptor;
    std::string field;
};

// "FILE: FIELD" (or FILE alone) for a step; empty for the update page.
std::string patternPlace(const StepReport& step);

// The steps of one active source against the current roots.
std::vector<StepReport> checkSource(int source);
// The step of the update page.
std::vector<StepReport> checkUpdatePage();
// Every source in order, then the update page; or, given one source, its
// steps alone.
std::vector<StepReport> checkSources(std::optional<int> onlySource = std::nullopt);

// A table for people, one line a step (UTF-8).
std::string reportTable(const std::vector<StepReport>& steps);
// True when every step is ok.
bool allOk(const std::vector<StepReport>& steps);

}  // namespace kestrune::health
