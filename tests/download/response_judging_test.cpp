// The Downloader's verdict on an answer to "Range:bytes=N-", from the status
// and header block alone: sizes that lie, overflow or are malformed never
// give a total outside what the file and the stated length allow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "download/response_judging.h"

namespace kestrune::download {
namespace {

// Builds a header block as the judge sees it: a status line, then the given lines, each ending in
// CRLF and with no blank line after them. For example, block("200 OK", "Content-Length: 5\r\n")
// gives "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n". The first line is only a status line; the
// status itself reaches judgeResponse separately, as a number.
std::string block(const std::string& status, const std::string& lines) { return "HTTP/1.1 " + status + "\r\n" + lines; }

// Table-driven test: each case pairs the numeric status with a block built to agree with it,
// except where a case tests a block that does not.
TEST(ResponseJudging, VerdictAndTotal) {
    struct Case {
        const char* name;
        long status;
        std::string block;
        // The bytes already held, which are the N of the "Range:bytes=N-" request; a 206 must
        // start exactly here to be appended.
        std::int64_t offset;
        Verdict verdict;
        // The expected total in the cases: offset plus Content-Length on append (100 + 7 = 107);
        // Content-Length alone on rewrite (5000); otherwise the offset unchanged. A length that
        // cannot be read counts as 0, so the twenty-digit case appends with total 100 + 0.
        std::int64_t total;
    };
    // 5 << 32 is 21474836480, past 32 bits, so a range start and total this large show that
    // offsets and sizes are read as 64-bit numbers.
    const std::int64_t big = std::int64_t{5} << 32;
    const Case cases[] = {
        {"206 at the offset", 206,
         block("206 Partial Content", "Content-Range: bytes 100-199/200\r\nContent-Length: 100\r\n"), 100,
         Verdict::append, 200},
        {"206 at another offset", 206, block("206 Partial Content", "Content-Range: bytes 0-199/200\r\n"), 100,
         Verdict::refused, 100},
        {"206 without Content-Range", 206, block("206 Partial Content", "Content-Length: 100\r\n"), 100,
         Verdict::refused, 100},
        {"206 with a range of stars", 206, block("206 Partial Content", "Content-Range: bytes */200\r\n"), 100,
         Verdict::refused, 100},
        {"names in any case, spaces and tabs around", 206,
         block("206 Partial Content", "content-range:\t BYTES 100-199/200 \r\nCONTENT-LENGTH:  7\t\r\n"), 100,
         Verdict::append, 107},
        {"above four gibibytes", 206,
         block("206 Partial Content", "Content-Range: bytes " + std::to_string(big) + "-" + std::to_string(big + 9) +
                                          "/" + std::to_string(big + 10) + "\r\nContent-Length: 10\r\n"),
         big, Verdict::append, big + 10},
        {"200 rewrites", 200, block("200 OK", "Content-Length: 5000\r\n"), 100, Verdict::rewrite, 5000},
        {"416 with the file's size", 416, block("416 Range Not Satisfiable", "Content-Range: bytes */100\r\n"), 100,
         Verdict::complete, 100},
        // The part is longer than the server's file: it is fetched again.
        {"416 with a smaller size", 416, block("416 Range Not Satisfiable", "Content-Range: bytes */99\r\n"), 100,
         Verdict::refetch, 100},
        {"416 with a larger size", 416, block("416 Range Not Satisfiable", "Content-Range: bytes */101\r\n"), 100,
         Verdict::refused, 100},
        {"416 with no size", 416, block("416 Range Not Satisfiable", "Content-Range: bytes */*\r\n"), 100,
         Verdict::refused, 100},
        {"416 with a range", 416, block("416 Range Not Satisfiable", "Content-Range: bytes 0-99/100\r\n"), 100,
         Verdict::refused, 100},
        {"404", 404, block("404 Not Found", "Content-Length: 10\r\n"), 100, Verdict::refused, 100},
        // Content-Length that lies: unknown lengths count 0, never a wrapped number.
        {"negative length", 200, block("200 OK", "Content-Length: -5\r\n"), 0, Verdict::rewrite, 0},
        {"length over 2^63", 200, block("200 OK", "Content-Length: 9223372036854775808\r\n"), 0, Verdict::rewrite, 0},
        {"length of twenty digits", 206,
         block("206 Partial Content", "Content-Range: bytes 100-199/200\r\nContent-Length: 99999999999999999999\r\n"),
         100, Verdict::append, 100},
        {"length with a sign", 200, block("200 OK", "Content-Length: +5\r\n"), 0, Verdict::rewrite, 0},
        {"length that is not a number", 200, block("200 OK", "Content-Length: 12abc\r\n"), 0, Verdict::rewrite, 0},
        {"empty length", 200, block("200 OK", "Content-Length:\r\n"), 0, Verdict::rewrite, 0},
        {"a range start over 2^63 is no offset", 206,
         block("206 Partial Content", "Content-Range: bytes 9223372036854775808-9223372036854775809/*\r\n"), 0,
         Verdict::refused, 0},
        {"a range start with a sign", 206, block("206 Partial Content", "Content-Range: bytes -0-99/100\r\n"), 0,
         Verdict::refused, 0},
        {"a header in the status line is not read", 206, "Content-Range: bytes 100-199/200\r\n", 100, Verdict::refused,
         100},
        {"an empty block", 200, "", 0, Verdict::rewrite, 0},
    };
    // SCOPED_TRACE tags each failure with the case name, since all cases run in one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the status, the block and the offset are given; no body is read, so the verdict
        // rests on headers alone.
        const ResponseJudgement judged = judgeResponse(c.status, c.block, c.offset);
        EXPECT_EQ(judged.verdict, c.verdict);
        EXPECT_EQ(judged.total, c.total);
    }
}

// Servers behind a load balancer give one file another ETag on each machine:
// where a Last-Modified was recorded, the size and it decide; the ETag
// decides only without one, and compares weakly.
TEST(ResponseJudging, WhichIdentitiesMayBeOfTheSameFile) {
    // Two different Last-Modified values, so a case can show a changed date deciding against the
    // same file.
    const std::string monday = "Mon, 01 Jan 2024 00:00:00 GMT", tuesday = "Tue, 02 Jan 2024 00:00:00 GMT";
    // A short name for "field not known", which keeps each identity in the table on one line.
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* name;
        // Identities are written as {size, ETag, Last-Modified}, the same order the part record
        // uses. The recorded one comes from the part on disk; the answered one comes from the
        // server's reply.
        FileIdentity recorded, answered;
        // Whether maySameFile lets the two identities count as one file. As "a field only one
        // knows" shows, a field missing on either side decides nothing.
        bool same;
    };
    // Both the recorded and the answered side appear missing fields, to show which side's gaps
    // matter: a missing Last-Modified changes the outcome only when it is the recorded side that
    // lacks one.
    const Case cases[] = {
        {"all equal", {100, "\"a\"", monday}, {100, "\"a\"", monday}, true},
        {"another size", {100, "\"a\"", monday}, {101, "\"a\"", monday}, false},
        {"another Last-Modified", {100, "\"a\"", monday}, {100, "\"a\"", tuesday}, false},
        {"another ETag, same size and Last-Modified", {100, "\"a-1\"", monday}, {100, "\"a-2\"", monday}, true},
        {"another ETag, Last-Modified recorded but not answered", {100, "\"a\"", monday}, {100, "\"b\"", none}, true},
        {"another ETag, no Last-Modified recorded", {100, "\"a\"", none}, {100, "\"b\"", monday}, false},
        {"another ETag and nothing else", {none, "\"a\"", none}, {none, "\"b\"", none}, false},
        {"a weak ETag and its strong form", {100, "W/\"a\"", none}, {100, "\"a\"", none}, true},
        {"two weak ETags", {100, "W/\"a\"", none}, {100, "W/\"a\"", none}, true},
        {"two weak ETags that differ", {100, "W/\"a\"", none}, {100, "W/\"b\"", none}, false},
        {"a field only one knows", {100, none, none}, {none, "\"b\"", monday}, true},
        {"nothing recorded", {}, {100, "\"b\"", monday}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maySameFile(c.recorded, c.answered), c.same);
    }
}

// The padding line alone is 100000 bytes, so the lookup must scan the whole block, not a
// fixed-size prefix of it.
TEST(ResponseJudging, HeaderFieldOfALongBlock) {
    // A header block far over 5000 bytes: the field after it is still found.
    const std::string longBlock = block("200 OK", "X-Pad: " + std::string(100000, 'p') + "\r\nContent-Length: 42\r\n");
    // The name is asked for in lowercase but written "Content-Length" in the block, so names match
    // in any case; the value comes back as the bare digits.
    EXPECT_EQ(responseHeaderField(longBlock, "content-length"), "42");
    // The same field drives the verdict: a 200 at offset 0 rewrites, so the total is the 42 found
    // past the padding.
    EXPECT_EQ(judgeResponse(200, longBlock, 0).total, 42);
    // An absent field is an empty optional, which is distinct from a field whose value is an empty
    // string.
    EXPECT_FALSE(responseHeaderField(longBlock, "Content-Range").has_value());
    // A name that only begins another is not it.
    EXPECT_FALSE(responseHeaderField(block("200 OK", "Content-Lengths: 3\r\n"), "Content-Length").has_value());
}

}  // namespace
}  // namespace kestrune::download
