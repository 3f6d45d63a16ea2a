// Inside the engine: one run of a query — the session, what the caller lent
// it, the source it is about — and the fetches and pattern runs every flow
// makes through it, so that the observer sees each of them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "http/request_failures.h"
#include "sources/engine.h"

namespace kestrune::sources {

struct Run {
    Session& session;
    const Caller& caller;
    int source = 0;

    bool superseded() const { return caller.cancelled && caller.cancelled(); }
    const std::function<bool()>& cancelled() const { return caller.cancelled; }
    void pump() const {
        if (caller.pump) caller.pump();
    }
    void message(const ui::MessageBoxRequest& request) const {
        if (caller.message) caller.message(request);
    }

    // What the observer is told.
    void sawRequest(const std::string& address, const std::string& method,
                    std::optional<http::RequestFailure> failure) const;
    void sawPattern(const SitePattern& pattern, const std::string& page,
                    const std::optional<http::RequestFailure>& pageFailure, int matches,
                    const std::string& group) const;
    void sawOutcome(OutcomeStep::Kind kind, long long count, const std::string& address = {}) const;
};

using Page = FetchedPage;

// GET address, made from root and a path: asked for only while it stays on
// root's site (else it fails unsent). Pending messages are handled while it
// waits; the caller's cancel abandons it.
Page fetchPage(const Run& run, const std::string& address, const std::string& root, bool http2 = false);

// The pattern's group of its first match on page, told to the observer
// (nullopt when it does not match).
std::optional<std::string> firstGroupOn(const Run& run, const SitePattern& pattern, const Page& page,
                                        const std::string& root);

// A pattern due on a page that could not be fetched: the observer hears of
// it with the page's failure.
void notRunOn(const Run& run, const SitePattern& pattern, const Page& page);

}  // namespace kestrune::sources
