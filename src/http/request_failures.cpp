/*
 * Routes each reported failure or answered request through per-thread chains of watchers and a
 * process-wide listener list. Each watcher kind keeps a thread_local pointer to its innermost
 * instance: a constructor pushes itself, and its destructor pops back to the saved outer one, so
 * watchers on a thread must end in reverse order of creation. A live FailureCapture takes a
 * failure alone. Otherwise every witness in the chain, only the innermost tally, and each listener
 * hear it.
 */
#include "http/request_failures.h"

#include <algorithm>
#include <mutex>

#include "http/transport.h"

namespace kestrune::http {

namespace {

thread_local FailureTally* innermostTally = nullptr;
thread_local FailureCapture* innermostCapture = nullptr;
thread_local RequestWitness* innermostWitness = nullptr;

// The listeners, and the lock every call to one is made under: a listener
// never hears two failures at once and is never called once it has gone.
std::mutex listenersMutex;
std::vector<const std::function<void(const RequestFailure&)>*> listeners;

}  // namespace

// A failure text wins. An answer that came whole with status 404 and no failure text gives "HTTP
// 404". Any other case without text gives empty.
std::string requestFailureReason(const TransferResult& result) {
    if (!result.failure.empty()) return result.failure;
    if (result.error == TransferError::None && result.status >= 400) return "HTTP " + std::to_string(result.status);
    return {};
}

void reportRequestFailure(const RequestFailure& failure) {
    if (innermostCapture != nullptr) {
        innermostCapture->failures_.push_back(failure);
        return;
    }
    for (RequestWitness* w = innermostWitness; w != nullptr; w = w->outer_) w->failures_.push_back(failure);
    if (innermostTally != nullptr) innermostTally->failures_.push_back(failure);
    std::lock_guard lock(listenersMutex);
    for (const auto* heard : listeners) (*heard)(failure);
}

void reportRequestAnswered() {
    for (RequestWitness* w = innermostWitness; w != nullptr; w = w->outer_) ++w->answered_;
    if (innermostTally != nullptr) ++innermostTally->answered_;
}

// A new tally hides the current capture until it ends, so failures reported meanwhile reach the
// tally instead.
FailureTally::FailureTally() : outer_(innermostTally), outerCapture_(innermostCapture) {
    innermostTally = this;
    innermostCapture = nullptr;
}

FailureTally::~FailureTally() {
    innermostTally = outer_;
    innermostCapture = outerCapture_;
}

RequestWitness::RequestWitness() : outer_(innermostWitness) { innermostWitness = this; }

RequestWitness::~RequestWitness() { innermostWitness = outer_; }

FailureCapture::FailureCapture() : outer_(innermostCapture) { innermostCapture = this; }

FailureCapture::~FailureCapture() { innermostCapture = outer_; }

FailureListener::FailureListener(std::function<void(const RequestFailure&)> heard) : heard_(std::move(heard)) {
    std::lock_guard lock(listenersMutex);
    listeners.push_back(&heard_);
}

FailureListener::~FailureListener() {
    std::lock_guard lock(listenersMutex);
    // Removed under the same lock that reportRequestFailure holds, so no call reaches heard_ once
    // this returns.
    listeners.erase(std::find(listeners.begin(), listeners.end(), &heard_));
}

}  // namespace kestrune::http
