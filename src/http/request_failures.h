// Failed requests, made visible: every transfer that fails (no connection, a
// name not resolved, a certificate not trusted, a time-out, a cut body) or
// whose answer has a status of 400 or more is reported here, with its address
// and the reason in a person's words. A transfer the caller cancelled is no
// failure.
//
// Two kinds of watcher hear of them:
//   - a FailureTally counts the failures of its own thread while it lives
//     (a search counts the pages and forms of its own that failed);
//   - a FailureListener hears of every failure of the process, on the thread
//     that made the request (the headless commands print them).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrune::http {

struct TransferResult;

struct RequestFailure {
    std::string address;  // as requested (after percent-encoding)
    std::string reason;   // "connection refused", "HTTP 404", ...
};

// Why a finished transfer counts as a failed request: its failure, or
// "HTTP N" for an answer whose status is 400 or more; empty when neither.
std::string requestFailureReason(const TransferResult& result);

// Tells this thread's innermost tally and every listener.
void reportRequestFailure(const RequestFailure& failure);

// The failures of this thread's requests while it lives. A tally made while
// another lives on the same thread takes them alone until it ends, so a
// search run from within another event keeps a count of its own.
class FailureTally {
public:
    FailureTally();
    ~FailureTally();
    FailureTally(const FailureTally&) = delete;
    FailureTally& operator=(const FailureTally&) = delete;

    int count() const { return static_cast<int>(failures_.size()); }
    const std::vector<RequestFailure>& failures() const { return failures_; }

private:
    friend void reportRequestFailure(const RequestFailure& failure);
    FailureTally* outer_;
    std::vector<RequestFailure> failures_;
};

// Hears of every failed request of the process while it lives. heard runs on
// the thread that made the request, never on two threads at once.
class FailureListener {
public:
    explicit FailureListener(std::function<void(const RequestFailure&)> heard);
    ~FailureListener();
    FailureListener(const FailureListener&) = delete;
    FailureListener& operator=(const FailureListener&) = delete;

private:
    std::function<void(const RequestFailure&)> heard_;
};

}  // namespace kestrune::http
