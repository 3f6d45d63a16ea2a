// Failed requests, made visible: every transfer that fails (no connection, a
// name not resolved, a certificate not trusted, a time-out, a cut body) or
// whose answer has a status of 400 or more is reported here, with its address
// and the reason in a person's words. A transfer the caller cancelled is no
// failure.
//
// Two kinds of watcher hear of them:
//   - a FailureTally counts the failures of its own thread while it lives
//     (a search counts the pages and forms of its own that failed), and the
//     requests of its thread that were answered (a search none of whose
//     requests was answered could not reach its site at all);
//   - a FailureListener hears of every failure of the process, on the thread
//     that made the request (the headless commands print them).
// A RequestWitness sees what its thread reports without taking it from
// either (the engine's observer tells which request of a run failed).
// A FailureCapture holds a thread's failures back from all three, for another
// thread to report them later (a result page fetched on a helper thread is
// counted by its search, and heard, when its rows are added).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::http {

struct TransferResult;
class FailureCapture;

struct RequestFailure {
    std::string address;  // as requested (after percent-encoding)
    std::string reason;   // "connection refused", "HTTP 404", ...
};

// Why a finished transfer counts as a failed request: its failure, or
// "HTTP N" for an answer whose status is 400 or more; empty when neither.
std::string requestFailureReason(const TransferResult& result);

// Tells this thread's innermost tally and every listener.
void reportRequestFailure(const RequestFailure& failure);
// Tells this thread's innermost tally that a request was answered (an
// answer came whole, with a status below 400).
void reportRequestAnswered();

// The failures of this thread's requests while it lives. A tally made while
// another (or a FailureCapture) lives on the same thread takes them alone
// until it ends, so a search run from within another event keeps a count of
// its own.
class FailureTally {
public:
    FailureTally();
    ~FailureTally();
    FailureTally(const FailureTally&) = delete;
    FailureTally& operator=(const FailureTally&) = delete;

    int count() const { return static_cast<int>(failures_.size()); }
    const std::vector<RequestFailure>& failures() const { return failures_; }
    // The requests made on this thread that were answered. (Those a helper
    // thread made for it, under a FailureCapture, are not counted here.)
    int answered() const { return answered_; }

private:
    friend void reportRequestFailure(const RequestFailure& failure);
    friend void reportRequestAnswered();
    FailureTally* outer_;
    FailureCapture* outerCapture_;
    std::vector<RequestFailure> failures_;
    int answered_ = 0;
};

// While it lives, the failures of this thread's requests are kept here
// instead of reaching any tally or listener (until a tally made after it
// takes them).
class FailureCapture {
public:
    FailureCapture();
    ~FailureCapture();
    FailureCapture(const FailureCapture&) = delete;
    FailureCapture& operator=(const FailureCapture&) = delete;

    // The failures kept so far; the capture starts empty again.
    std::vector<RequestFailure> take() { return std::move(failures_); }

private:
    friend void reportRequestFailure(const RequestFailure& failure);
    FailureCapture* outer_;
    std::vector<RequestFailure> failures_;
};

// While it lives, sees the failed and the answered requests reported on its
// thread, as they are reported, leaving them to the tallies and listeners.
// (What a FailureCapture holds back it sees when that is reported.)
class RequestWitness {
public:
    RequestWitness();
    ~RequestWitness();
    RequestWitness(const RequestWitness&) = delete;
    RequestWitness& operator=(const RequestWitness&) = delete;

    const std::vector<RequestFailure>& failures() const { return failures_; }
    int answered() const { return answered_; }

private:
    friend void reportRequestFailure(const RequestFailure& failure);
    friend void reportRequestAnswered();
    RequestWitness* outer_;
    std::vector<RequestFailure> failures_;
    int answered_ = 0;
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
