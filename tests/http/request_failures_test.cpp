// Failed requests in a person's words, and who hears of them.
#include "http/request_failures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "http/transport.h"
#include "http/url.h"
#include "test_servers.h"

using namespace kestrune::http;
using namespace kestrune::http::testing;
using namespace std::chrono_literals;

namespace {

// A 200 header announcing `announced` body bytes followed by only `sent` of them; 52311 and 10240
// give the "body cut at 10240 of 52311 bytes" cases.
std::string headerAndPart(std::size_t announced, std::size_t sent) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + std::string(sent, 'x');
}

}  // namespace

// perform sets failure only when the transfer itself goes wrong; requestFailureReason repeats it,
// or for an answer of 400 or more gives "HTTP" and the code, and is empty for a 200.
TEST(RequestFailures, ReasonsInAPersonsWords) {
    RawServer silent([](const std::string&) { return Reply{"", 0ms, true}; });
    RawServer closing(std::string{});
    RawServer cut(headerAndPart(52311, 10240));
    RawServer stalling([](const std::string&) { return Reply{headerAndPart(52311, 10240), 0ms, true}; });
    RawServer loop(httpResponse("302 Found", {"Location: /again"}, ""));
    RawServer toFile(httpResponse("302 Found", {"Location: file:///etc/passwd"}, ""));
    RawServer big(httpResponse("200 OK", {}, std::string(5000, 'b')));
    RawServer missing(httpResponse("404 Not Found", {}, "<html>gone</html>"));
    RawServer fine(httpResponse("200 OK", {}, "page"));
    TlsCertificates stranger("Stranger");
    Running<httplib::SSLServer> untrusted(stranger.serverCertificate(), stranger.serverKey());
    untrusted.server.Get("/",
                         [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    untrusted.start();
    // A chain that is trusted, for a name that is not the address's host.
    TlsCertificates elsewhere("Elsewhere", "DNS:elsewhere.test");
    Running<httplib::SSLServer> misnamed(elsewhere.serverCertificate(), elsewhere.serverKey());
    misnamed.server.Get("/",
                        [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    misnamed.start();
    // Trusting this CA leaves the host name as misnamed's only fault; the untrusted server's CA is
    // never added, hence the missing-issuer failure.
    ASSERT_TRUE(addExtraCaFile(elsewhere.caFile()));

    struct Case {
        const char* name;
        std::string url;
        std::string failure;  // TransferResult::failure
        std::string reason;   // requestFailureReason: also an answer of 400 or more
        // Default stall time and body cap; the timeout cases shorten the stall, 300 ms shown in ms
        // and 1 s in seconds, and the cap case lowers it to 1000 against a 5000-byte body.
        std::chrono::milliseconds stall = 30s;
        std::size_t cap = kMaxBodyBytes;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(refusedPort()) + "/", "connection refused",
         "connection refused"},
        {"no such name", "http://nowhere.invalid/", "name not resolved", "name not resolved"},
        {"not http", "ftp://127.0.0.1/", "not an http or https address", "not an http or https address"},
        {"no answer", silent.url(), "timed out after 300 ms", "timed out after 300 ms", 300ms},
        {"closed without an answer", closing.url(), "connection closed without an answer",
         "connection closed without an answer"},
        {"body cut", cut.url(), "body cut at 10240 of 52311 bytes", "body cut at 10240 of 52311 bytes"},
        {"body stalled", stalling.url(), "body cut at 10240 of 52311 bytes (timed out after 1 s)",
         "body cut at 10240 of 52311 bytes (timed out after 1 s)", 1s},
        {"redirect loop", loop.url(), "too many redirects", "too many redirects"},
        {"redirect to a file", toFile.url(), "redirect to an address that is not http or https",
         "redirect to an address that is not http or https"},
        {"over the cap", big.url(), "body larger than 1000 bytes", "body larger than 1000 bytes", 30s, 1000},
        {"certificate", untrusted.url("https"), "certificate not trusted (unable to get local issuer certificate)",
         "certificate not trusted (unable to get local issuer certificate)"},
        {"certificate for another host", misnamed.url("https"), "certificate not trusted (it is for another host name)",
         "certificate not trusted (it is for another host name)"},
        {"404", missing.url(), "", "HTTP 404"},
        {"200", fine.url(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Transfer per case, so one case's stall or cap never carries into the next.
        Transfer t;
        t.url = c.url;
        t.stallTimeout = c.stall;
        t.maxBodyBytes = c.cap;
        const TransferResult r = perform(t);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(requestFailureReason(r), c.reason);
    }
    // Removed so later tests no longer trust the Elsewhere CA.
    clearExtraCaFiles();
}

// A tally counts its own thread's failures, the innermost alone; a listener
// hears every thread's. A cancelled transfer is no failure, nor one whose
// caller judges the answer itself.
TEST(RequestFailures, TalliesAndListeners) {
    RawServer missing(httpResponse("404 Not Found", {}, "gone"));
    RawServer fine(httpResponse("200 OK", {}, "page"));
    RawServer silent([](const std::string&) { return Reply{"", 0ms, true}; });
    const std::string refusedRoot = "http://127.0.0.1:" + std::to_string(refusedPort());
    // The space makes the recorded address the prepared one, with %20, as checked further down.
    const std::string refused = refusedRoot + "/a b";
    // Each adjust runs on the Transfer, in order, before perform.
    const auto get = [](const std::string& url, auto... adjust) {
        Transfer t;
        t.url = url;
        (adjust(t), ...);
        return perform(t);
    };

    std::mutex heardMutex;
    std::vector<RequestFailure> heard;
    // Guarded by a mutex because the listener also hears the failure from the second thread.
    const FailureListener listener([&](const RequestFailure& f) {
        const std::lock_guard lock(heardMutex);
        heard.push_back(f);
    });

    const FailureTally outer;
    get(fine.url());
    get(refused);
    // The 200 is no failure; the refused connection is the one counted.
    EXPECT_EQ(outer.count(), 1);
    {
        // While inner lives it takes this thread's failures instead of outer, which never counts
        // this 404.
        const FailureTally inner;
        get(missing.url());
        get(missing.url(), [](Transfer& t) { t.reportFailure = false; });
        get(silent.url(), [](Transfer& t) { t.cancelled = [] { return true; }; });
        ASSERT_EQ(inner.count(), 1);
        EXPECT_EQ(inner.failures()[0].address, *prepareUrl(missing.url()));
        EXPECT_EQ(inner.failures()[0].reason, "HTTP 404");
    }
    // Another thread's refusal is heard by the listener but counted by neither tally.
    std::thread([&] { get(refused); }).join();
    get(missing.url());
    // outer holds the first refusal and the 404 after the inner tally ended.
    ASSERT_EQ(outer.count(), 2);
    EXPECT_EQ(outer.failures()[0].address, refusedRoot + "/a%20b");
    EXPECT_EQ(outer.failures()[0].reason, "connection refused");
    EXPECT_EQ(outer.failures()[1].reason, "HTTP 404");

    const std::lock_guard lock(heardMutex);
    // Main refusal, inner 404, the other thread's refusal, the last 404: the skipped and cancelled
    // transfers are never heard.
    ASSERT_EQ(heard.size(), 4u);  // the other thread's too
    EXPECT_EQ(heard[0].reason, "connection refused");
    EXPECT_EQ(heard[1].reason, "HTTP 404");
    EXPECT_EQ(heard[2].reason, "connection refused");
    EXPECT_EQ(heard[3].reason, "HTTP 404");
}

// A capture holds its thread's failures back from tallies and listeners
// until they are reported again; a tally made inside it (a search started
// from within a page fetch) still counts its own.
TEST(RequestFailures, ACaptureHoldsFailuresBackUntilReportedAgain) {
    RawServer missing(httpResponse("404 Not Found", {}, "gone"));
    Transfer t;
    t.url = missing.url();
    int heard = 0;
    const FailureListener listener([&](const RequestFailure&) { ++heard; });
    const FailureTally outer;
    std::vector<RequestFailure> held;
    {
        // Failures on this thread from here on are held, reaching neither tally nor listener.
        FailureCapture capture;
        perform(t);
        {
            // A tally opened inside the capture counts its own failure, and the listener hears
            // that one.
            const FailureTally nested;
            perform(t);
            EXPECT_EQ(nested.count(), 1);
        }
        EXPECT_EQ(heard, 1);  // the nested tally's failure only
        // take hands over the one held failure, the nested tally's 404 not among them.
        held = capture.take();
    }
    ASSERT_EQ(held.size(), 1u);
    // outer saw neither the held failure nor the nested one.
    EXPECT_EQ(outer.count(), 0);
    // Reporting the held failure again delivers it to outer and the listener as any new one.
    reportRequestFailure(held[0]);
    EXPECT_EQ(outer.count(), 1);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(outer.failures()[0].reason, "HTTP 404");
}
