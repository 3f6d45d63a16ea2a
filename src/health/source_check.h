// The health check of the book sources: every page pattern the program
// relies on, tried against the sites the roots point at, so that a site that
// is down, unreachable or redesigned says which step broke and why.
//
// Each step is the engine's own run (sources/engine.h) watched by a
// recording observer: for each source, in order, its first category opened
// (page count and listing patterns, the rows of that first page); the first
// book listed, its details (cover pattern) and its cover decoded; its file
// worked out as the download button does (download-page and link patterns,
// or the redirect), with at most the first byte of the file asked for; a
// search of its title, whose first result page must hold the book. A run
// stops where the check has seen enough: at the first result page of the
// search, and at a pattern that finds nothing which the file or the search
// cannot go on without. Then the update page's versions.
//
// A failed request is also reported to the failure watchers
// (request_failures.h), as every request is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/session.h"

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
    int source = 0;          // an active source, or kUpdatePageSource
    std::string sourceName;  // its name (UTF-8); empty for the update page
    std::string step;        // "listing", "details", "cover", "download", "file", "search", "update"
    std::string pattern;     // the pattern's name ("listingPattern", ...)
    std::string address;     // the page the pattern ran over (GBK/ASCII)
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

// The steps of one of the session's active sources against its roots.
std::vector<StepReport> checkSource(sources::Session& session, int source);
// The step of the update page.
std::vector<StepReport> checkUpdatePage(sources::Session& session);
// Every source in order, then the update page; or, given one source, its
// steps alone.
std::vector<StepReport> checkSources(sources::Session& session, std::optional<int> onlySource = std::nullopt);

// A table for people, one line a step (UTF-8).
std::string reportTable(const std::vector<StepReport>& steps);
// True when every step is ok.
bool allOk(const std::vector<StepReport>& steps);

}  // namespace kestrune::health
