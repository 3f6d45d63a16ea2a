// One HTTP transport over libcurl for the three request operations.
//
// Each call makes its own easy handle and sends exactly the header lines it is
// given, in their order and spelling; libcurl adds "Host:" and, for a body,
// "Content-Length:", and nothing else (its own Accept, Expect, Content-Type
// and Proxy-Connection lines are switched off). Only http and https are
// spoken, for the first address and for every redirect (at most 10), so an
// address taken from a page can never read a local file.
//
// Requests go out as HTTP/1.1. A transfer may offer HTTP/2 to an https
// server instead (Transfer::http2): a server that takes it gets the same
// request as HTTP/2 header fields, and the transfers of one TransferGroup
// then share its connection as streams.
//
// Connections are kept open and taken up again: a transfer may send its
// request on a connection an earlier transfer of the same thread left open to
// the same server (through the same proxy); TLS sessions and resolved names
// are kept the same way. (libcurl cannot share one connection cache between
// threads that transfer at the same time, so each thread keeps its own.)
// Only the connection is reused, the request goes out as it would on a new
// one. A transfer whose header lines
// say "Connection: close", or whose server closes or says so, or that ends
// before its answer is whole (a failure, a stall, a cancel, a refusing sink),
// leaves no connection behind. When a kept connection turns out to have been
// closed by the server before a byte of the answer came, a GET is sent again
// once on a new connection; any other verb fails (NoAnswer), as the server
// may have acted on it.
//
// Certificates are always verified, against the system store plus the
// certificates of addExtraCaFile(); a certificate that fails is an ordinary
// connection failure. A change to the trusted certificates drops every kept
// connection and TLS session, so nothing verified against other certificates
// is taken up again.
//
// Time-outs: connecting (TCP and TLS) may take connectTimeout; after that a
// transfer that sends or receives nothing for stallTimeout is aborted. An
// answer's header block must also be whole within stallTimeout of its request
// having gone out, however its lines trickle in ("timed out after 30 s
// waiting for the answer's headers"); each request of a redirect chain has
// that time for its own answer, so ten redirects wait at most eleven times
// as long. Once the header block is whole, a transfer that keeps moving has
// no limit. Time spent inside the transfer's pump, or inside a body sink,
// counts for neither.
//
// An answer's header blocks (a "100 Continue" included) may hold 256 KiB, a
// single header line 100 KiB; past that the transfer fails ("answer's
// headers too large"). A header block the connection's close cuts short is a
// failure too, never an answer.
//
// A body is held whole in memory (capped) unless the transfer gives a body
// sink: then the final answer's header block is shown to the sink before any
// body byte, and the body is handed over piece by piece as it arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::http {

// Adds the PEM certificates of path to the trusted ones (the system store
// and certificates added before stay). False when the file cannot be read or
// holds no certificate; nothing changes then.
bool addExtraCaFile(const std::string& path);
// Forgets every certificate added with addExtraCaFile().
void clearExtraCaFiles();

// Closes this thread's kept connections no transfer is using and forgets the
// TLS sessions and resolved names; other threads do the same before their
// next transfer. Running transfers keep their connections and close them
// when they end. The next transfer starts afresh.
void closeIdleConnections();

// Spare connections, while one lives: opens, in the background, up to n
// connections to the server of url (a plain http address; anything else is
// ignored), for requests about to go there side by side. A transfer that
// may take one (Transfer::takesSpare) and would open a new connection to
// that server takes a spare one whose handshake is done, and sends its
// request as it would on a new one. Nothing is sent on a spare until a
// transfer takes it; those still untaken when the object goes are closed,
// and so is one that the server closes. (libcurl keeps a TLS connection only
// once a request has gone out on it, so https gets none: there, HTTP/2 puts
// the requests side by side on one connection instead.)
class SpareConnections {
public:
    SpareConnections(const std::string& url, int n);
    ~SpareConnections();
    SpareConnections(const SpareConnections&) = delete;
    SpareConnections& operator=(const SpareConnections&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> withdrawn_;
};

// The connections transfers have opened in this process so far (a spare
// taken counts as one): libcurl's count of new connections, summed.
std::uint64_t connectionsOpened();

// Page and form bodies are held whole in memory; past this size the
// transfer fails.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// Receives a response as it arrives instead of holding its body in memory.
// Both run on the thread that called perform().
struct BodySink {
    // Called once, before any body byte, with the final response's status
    // and header block (as TransferResult::headerBlock). When no body byte
    // came (an empty body, or one cut off before its first byte) it is
    // called once the transfer has ended, unless the transfer was cancelled.
    // false refuses the answer: no body byte is handed over and the transfer
    // ends (Cancelled; a transfer that failed keeps its own error).
    std::function<bool(long status, std::string_view headerBlock)> headers;
    // The body's bytes in order, in the pieces the network gives (at most
    // receiveBufferBytes each). false ends the transfer (Cancelled) before
    // anything more is read.
    std::function<bool(std::string_view bytes)> body;
};

enum class TransferError {
    None,
    BadUrl,        // not an http/https address
    NoConnection,  // refused, unreachable, not resolved, TLS or certificate failure, connect time-out
    NoAnswer,      // connected, but no complete response header arrived (stall, closed or cut, late, too
                   // large, not HTTP, failed redirect)
    BodyCut,       // the header arrived, the body did not come whole (closed early, stalled, over the cap)
    Cancelled,     // the caller's cancel check, or its body sink, said stop
};

struct Transfer {
    std::string url;  // GBK address; prepareUrl() is applied
    std::string verb = "GET";
    // Header lines exactly as they go out ("Name: value"); empty lines are
    // skipped, a line without a colon is not sent, a line with an empty value
    // goes out as "Name:".
    std::vector<std::string> headerLines;
    // Sent as the session's agent: a "User-Agent:" line after Host, unless
    // headerLines hold one of their own (which then wins).
    std::string userAgent;
    // A body goes out for POST and PUT always (possibly empty, with
    // "Content-Length: 0"), for other verbs when not empty; never for HEAD.
    std::string body;
    bool followRedirects = true;
    std::string proxy;                       // "host:port", empty: direct (the environment's proxy is never used)
    std::string serverUser, serverPassword;  // Basic, sent with the first request
    std::string proxyUser, proxyPassword;    // Basic, to the proxy
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds stallTimeout{30000};
    // Called while the transfer waits for the network, about every 25 ms, on
    // the calling thread (the window thread handles its pending messages
    // there); empty: nothing is called.
    std::function<void()> pump;
    std::function<bool()> cancelled;           // polled while waiting; true aborts
    std::size_t maxBodyBytes = kMaxBodyBytes;  // not for a sink
    // Given (body set): the response goes to the sink, TransferResult::body
    // stays empty and maxBodyBytes does not apply.
    BodySink sink;
    // The most read from the connection at a time (libcurl's receive buffer).
    std::size_t receiveBufferBytes = 16384;
    // A transfer that fails, or whose answer has a status of 400 or more, is
    // reported to the failure watchers (request_failures.h). false: the caller
    // judges the answer itself and reports what it finds wanting.
    bool reportFailure = true;
    // Offers HTTP/2 to an https server (ALPN); without it, HTTP/1.1 goes out,
    // the header lines exactly as given. A server that takes HTTP/2 answers
    // the transfers of a TransferGroup as streams side by side on one
    // connection: they wait for it (CURLOPT_PIPEWAIT) rather than open more.
    bool http2 = false;
    // May open its connection on a spare one (SpareConnections).
    bool takesSpare = false;
};

struct TransferResult {
    TransferError error = TransferError::None;
    bool headersReceived = false;  // the final response's header block arrived whole
    long status = 0;
    // Status line and header lines of the final response, each ending in
    // "\r\n", then the empty line's "\r\n" — as on the wire.
    std::string headerBlock;
    std::string body;  // the bytes received, also when the transfer failed midway; empty with a sink
    // Why the transfer failed, in a person's words ("connection refused",
    // "certificate not trusted", "timed out after 30 s", "body cut at 10240 of
    // 52311 bytes", ...); empty when error is None or Cancelled.
    std::string failure;
    // The new connections this transfer opened (0: it went on a kept one).
    long connectionsOpened = 0;
};

TransferResult perform(const Transfer& transfer);

// Transfers side by side on the calling thread, in one libcurl multi handle:
// a transfer to a server an earlier one of the group reached takes up the
// connection that one left, or, over HTTP/2, goes as a stream beside it.
// Each transfer keeps every rule of perform() (time-outs, caps, its cancel
// check, its pump while it waits); its failure is reported when it
// ends, unless it says otherwise (reportFailure). What still runs when the
// group goes is abandoned.
class TransferGroup {
public:
    TransferGroup();
    ~TransferGroup();
    TransferGroup(const TransferGroup&) = delete;
    TransferGroup& operator=(const TransferGroup&) = delete;

    // Starts transfer under key (the group keeps its own copy).
    void start(std::size_t key, Transfer transfer);

    struct Finished {
        std::size_t key = 0;
        std::string address;  // as requested (after percent-encoding)
        TransferResult result;
    };
    // Runs the group until a transfer ends and hands it back; nullopt when
    // none is left. Transfers end in whatever order the network says.
    std::optional<Finished> next();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::http
