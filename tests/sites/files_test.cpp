// Files, Range and the fault modes, seen from a plain socket where the wire
// matters (a header line exactly as sent, a body cut short).
#include "sites/files.h"
#include "sites_fixture.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune::sites::testing {
namespace {

using namespace text::literals;

// status stays 0 when the connection fails, no blank line ends the head, or the status line does
// not begin "HTTP/1.1 ".
struct RawAnswer {
    int status = 0;
    std::string head;  // status line and header lines
    std::string body;  // every byte after the blank line, as received
    std::string header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const auto at = head.find(key);
        if (at == std::string::npos) return "<none>";
        const auto from = at + key.size();
        // On the last header line find returns npos, and substr then takes the rest of head, which
        // stops before the blank line.
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// Sends request as given on a fresh connection and reads until the server
// closes it.
RawAnswer rawRequest(const std::string& site, const std::string& request) {
    const std::string root = sharedSites().root(site);
    const int port = std::stoi(root.substr(root.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    RawAnswer out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    // A 10-second receive timeout ends the read loop if the server never closes.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, request.data(), request.size(), 0);
    std::string all;
    char buf[16384];
    // Stops on close (0), on error or on the timeout (negative); whatever arrived is kept.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // Splits at the first blank line. The body keeps the raw bytes, chunk framing included.
    const auto end = all.find("\r\n\r\n");
    if (end == std::string::npos) return out;
    out.head = all.substr(0, end);
    out.body = all.substr(end + 4);
    // The three digits after "HTTP/1.1 " are the status, e.g. 206 from "HTTP/1.1 206 Partial
    // Content".
    if (out.head.rfind("HTTP/1.1 ", 0) == 0) out.status = std::stoi(out.head.substr(9, 3));
    return out;
}

// "Connection: close" makes the server end the connection, which is what ends rawRequest's read.
std::string getRequest(const std::string& target, const std::string& extraLine = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (extraLine.empty() ? "" : extraLine + "\r\n") +
           "Connection: close\r\n\r\n";
}

TEST(Files, RangeIsHonouredInEveryFormAndAStartAtTheEndIs416) {
    const std::string file = siteFile(0, "sample-1000.bin").value();
    const struct {
        const char* line;
        int status;
        const char* contentRange;
        // from and length give the slice of the file the body must equal. "bytes=-5" asks for the
        // last five bytes, 995 to 999; "990-5000" is clipped to 999, giving 10 bytes. A start of
        // 1000 equals the size and gets 416.
        std::size_t from, length;
    } cases[] = {
        {"", 200, "<none>", 0, 1000},
        {"Range:bytes=100-", 206, "bytes 100-999/1000", 100, 900},  // no space after the colon
        {"Range: bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
        {"Range: bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"Range: bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},
        {"Range: bytes=-5", 206, "bytes 995-999/1000", 995, 5},
        {"Range:bytes=999-", 206, "bytes 999-999/1000", 999, 1},
        {"Range:bytes=1000-", 416, "bytes */1000", 0, 0},
        {"Range: bytes=5000-", 416, "bytes */1000", 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.line);
        const RawAnswer a = rawRequest("source0", getRequest("/files/sample-1000.bin", tc.line));
        EXPECT_EQ(a.status, tc.status);
        EXPECT_EQ(a.header("Content-Range"), tc.contentRange);
        // For 416 only the status and Content-Range are checked.
        if (tc.status != 416) {
            EXPECT_EQ(a.header("Content-Length"), std::to_string(tc.length));
            EXPECT_EQ(a.body, file.substr(tc.from, tc.length));
        }
    }
}

TEST(Files, FaultModesAnswerAsDocumented) {
    const std::string file = siteFile(1, "sample-20000.bin").value();
    {
        SCOPED_TRACE("no-range: the whole file with 200");
        const RawAnswer a =
            rawRequest("source1-download", getRequest("/rar/no-range/sample-20000.bin", "Range:bytes=500-"));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.header("Content-Range"), "<none>");
        EXPECT_EQ(a.body, file);
    }
    {
        SCOPED_TRACE("status-503");
        const RawAnswer a = rawRequest("source1-download", getRequest("/files/status-503/sample-20000.bin"));
        EXPECT_EQ(a.status, 503);
        EXPECT_NE(a.body, file);
    }
    {
        SCOPED_TRACE("cut-3000: the full length announced, 3000 bytes sent, then closed");
        const RawAnswer a = rawRequest("source1-download", getRequest("/files/cut-3000/sample-20000.bin"));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.header("Content-Length"), "20000");
        EXPECT_EQ(a.body, file.substr(0, 3000));
    }
    {
        SCOPED_TRACE("cut within a range counts from the range's start");
        const RawAnswer a =
            rawRequest("source1-download", getRequest("/files/cut-100/sample-20000.bin", "Range:bytes=1000-"));
        EXPECT_EQ(a.status, 206);
        // The length announced is the whole range, 20000 - 1000 = 19000, yet the body carries only
        // the 100 bytes from offset 1000.
        EXPECT_EQ(a.header("Content-Length"), "19000");
        EXPECT_EQ(a.body, file.substr(1000, 100));
    }
    {
        SCOPED_TRACE("chunked: no Content-Length");
        const RawAnswer a = rawRequest("source1-download", getRequest("/files/chunked/sample-20000.bin"));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.header("Content-Length"), "<none>");
        EXPECT_EQ(a.header("Transfer-Encoding"), "chunked");
        // The raw body still holds the chunk framing, so the content is compared through get,
        // which decodes it.
        const Fetched decoded = get("source1-download", "/files/chunked/sample-20000.bin");
        EXPECT_EQ(decoded.body, file);
    }
    {
        SCOPED_TRACE("slow: all of it, in pieces");
        const Fetched slow = get("source1-download", "/files/slow-5/sample-20000.bin");
        EXPECT_EQ(slow.status, 200);
        EXPECT_EQ(slow.body, file);
    }
}

TEST(Files, ARedirectChainEndsAtTheFile) {
    const std::string root = sharedSites().root("source0");
    std::string target = "/files/redirect-3/sample-1000.bin";
    const char* expected[] = {"/files/redirect-2/sample-1000.bin", "/files/redirect-1/sample-1000.bin",
                              "/files/sample-1000.bin"};
    for (const char* next : expected) {
        const Fetched hop = get("source0", target);
        // get does not follow the redirect, so each hop shows its own 302 and a Location of the
        // root plus the next path: redirect-3 leads to redirect-2, and so on down to the plain
        // file.
        ASSERT_EQ(hop.status, 302);
        auto location = hop.headers.find("Location");
        ASSERT_NE(location, hop.headers.end());
        EXPECT_EQ(location->second, root + next);
        target = next;
    }
    EXPECT_EQ(get("source0", target).body, siteFile(0, "sample-1000.bin").value());
}

TEST(Files, PathsArePercentDecodedWholeAndUnknownNamesAre404) {
    // "/files/sample-10.bin" with every byte encoded, "/" included.
    EXPECT_EQ(get("update", "/" + encodeUtf8("files/sample-10.bin", true)).body, siteFile(-1, "sample-10.bin").value());
    EXPECT_EQ(get("update", "/files/sample-x.bin").status, 404);
    EXPECT_EQ(get("update", "/files/nowhere/sample-10.bin").status, 404);
    // A GBK name, percent-encoded byte by byte, that names no file still gets 404.
    EXPECT_EQ(get("source0", "/files/" + encodeUtf8(u8"无此书.txt"_gbk, true)).status, 404);
}

}  // namespace
}  // namespace kestrune::sites::testing
