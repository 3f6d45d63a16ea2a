// The Downloader against the stand-in sites (files with Range and fault
// modes) and, where the wire's spelling or an odd answer matters, a raw
// loopback server. Every download is compared byte for byte with its source.
#include "download/downloader.h"
#include "http/request_failures.h"
#include "http/url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/test_servers.h"
#include "sites/files.h"
#include "sites/stand_in_sites.h"
#include "sources/search_fixture.h"
#include "text/gbk.h"

namespace kestrune::download {
namespace {

using namespace std::chrono_literals;
using namespace text::literals;
using http::testing::RawServer;
using http::testing::Reply;
namespace fs = std::filesystem;

constexpr std::size_t kSampleSize = 100000;
const std::string kSampleName = "sample-" + std::to_string(kSampleSize) + ".bin";

// The download tests' stand-in sites are the source tests' own fixture.
using testing::standInSites;

// The address of a file on the stand-in sites, with fault modes before it
// ("cut-10/" …).
std::string fileUrl(const std::string& modes = {}, const std::string& name = kSampleName) {
    return standInSites().root("source0") + "/files/" + modes + name;
}

const std::string& sample() {
    static const std::string bytes = *sites::siteFile(0, kSampleName);
    return bytes;
}

// A fresh directory under the temporary directory, removed with the object.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestrune-download-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
        return out;
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What one start() did, as the window's two routines saw it.
struct Outcome {
    bool result = false;
    int exitCalls = 0;
    std::vector<std::int64_t> progress;  // bytesReceived at each progress call
};

Outcome startAndRecord(Downloader& d, const std::function<void(Downloader&, const Outcome&)>& inProgress = {}) {
    Outcome run;
    run.result = d.start(
        [&] {
            run.progress.push_back(d.bytesReceived());
            EXPECT_TRUE(d.isRunning());
            if (inProgress) inProgress(d, run);
        },
        [&] { ++run.exitCalls; });
    EXPECT_FALSE(d.isRunning());
    return run;
}

// prepare with the caller's own path.
bool prepareAt(Downloader& d, const std::string& url, const std::string& path) {
    std::string p = path;
    return d.prepare(url, p, true);
}

std::int64_t rangeStartOf(const std::string& request) {
    const std::string key = "\r\nRange:bytes=";
    const std::size_t at = request.find(key);
    if (at == std::string::npos) return -1;
    return std::stoll(request.substr(at + key.size()));
}

TEST(DownloaderPrepare, AddressPartsAndWhatIsRequested) {
    struct Case {
        std::string url;
        bool ok;
        std::string fileName, extension, requestUrl;
    };
    const Case cases[] = {
        {"http://h/a/b.rar", true, "b.rar", ".rar", "http://h/%61%2F%62%2E%72%61%72"},
        {"https://h:8443/x.txt", true, "x.txt", ".txt", "https://h:8443/%78%2E%74%78%74"},
        {"http://h/rar/" + u8"书.rar"_gbk, true, u8"书.rar"_gbk, ".rar",
         "http://h/%72%61%72%2F%E4%B9%A6%2E%72%61%72"},
        // No dot after the last slash: the extension still runs from the last dot.
        {"http://h.cn/dl/file", true, "file", ".cn/dl/file", "http://h.cn/%64%6C%2F%66%69%6C%65"},
        {"http://h", true, "h", "", "http://h"},
        {"ftp://h/x.rar", false, "", "", ""},
        {"HTTP://h/x.rar", false, "", "", ""},
        {"", false, "", "", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Downloader d;
        std::string path = dir.file("target");
        EXPECT_EQ(d.prepare(c.url, path, true), c.ok);
        EXPECT_EQ(d.fileName(), c.fileName);
        EXPECT_EQ(d.fileExtension(), c.extension);
        EXPECT_EQ(d.requestUrl(), c.requestUrl);
        EXPECT_EQ(fs::exists(dir.file("target")), c.ok);  // a refused address creates no file
        EXPECT_EQ(d.targetPath(), c.ok ? path : "");
        std::error_code ec;
        fs::remove(dir.file("target"), ec);
    }
}

TEST(DownloaderPrepare, TargetIsDirectoryTitleAndExtensionAndNeverLeavesTheDirectory) {
    struct Case {
        std::string title, url;
        std::optional<std::string> created;  // UTF-8 name in the directory; nullopt: prepare fails
    };
    const Case cases[] = {
        {u8"书"_gbk, "http://h/rar/" + u8"书.rar"_gbk, "书.rar"},
        {"plain", "http://h/a.txt", "plain.txt"},
        {"..", "http://h/a.txt", "...txt"},  // an odd name, but a file in the directory
        {"../escape", "http://h/a.txt", std::nullopt},
        {"a/b", "http://h/a.txt", std::nullopt},
        {std::string("a\0b", 3), "http://h/a.txt", std::nullopt},
        {"..", "http://localhost/file", std::nullopt},
        {".", "http://localhost/file", std::nullopt},
        // The extension is the address's text from its last dot: it can carry
        // a "/" (and a "..") of its own.
        {"t", "http://h/a/../../escape", std::nullopt},
        {"t", "http://h.test/x/y", std::nullopt},
    };
    TempDir dir;
    fs::create_directory(dir.path / "in");
    const std::string directory = text::gbkFromUtf8(dir.file("in"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.title);
        Downloader d;
        d.setTargetNaming({[&] { return directory; }, [&] { return c.title; }});
        std::string path = "ignored";
        EXPECT_EQ(d.prepare(c.url, path, false), c.created.has_value());
        EXPECT_EQ(path, directory + "/" + c.title + d.fileExtension());  // given back either way
        // Nothing appears anywhere but the one file in the directory.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in"});
        std::vector<std::string> inside;
        for (const auto& e : fs::directory_iterator(dir.path / "in")) inside.push_back(e.path().filename().string());
        EXPECT_EQ(inside, c.created ? std::vector<std::string>{*c.created} : std::vector<std::string>{});
        if (c.created) {
            EXPECT_EQ(d.targetPath(), path);
        }
        for (const auto& e : fs::directory_iterator(dir.path / "in")) fs::remove(e.path());
    }
}

TEST(DownloaderPrepare, MissingDirectoryFailsAndAnExistingFileIsContinued) {
    TempDir dir;
    Downloader d;
    EXPECT_FALSE(prepareAt(d, fileUrl(), dir.file("missing/x.bin")));
    writeFile(dir.file("x.bin"), sample().substr(0, 1000));
    ASSERT_TRUE(prepareAt(d, fileUrl(), dir.file("x.bin")));
    EXPECT_EQ(d.bytesReceived(), 1000);
    EXPECT_EQ(readFile(dir.file("x.bin")), sample().substr(0, 1000));  // not truncated
}

TEST(DownloaderRequest, CarriesTheFixedLinesAndTheRangeAsWritten) {
    // A file that holds 1000 bytes: the range continues it, the new bytes go
    // after the old ones and the total counts both.
    const std::string whole(1500, 'w');
    RawServer server([&](const std::string& request) {
        const std::int64_t from = rangeStartOf(request);
        return Reply{http::testing::httpResponse(
            "206 Partial Content",
            {"Content-Range: bytes " + std::to_string(from) + "-1499/1500"}, whole.substr(static_cast<std::size_t>(from)))};
    });
    TempDir dir;
    writeFile(dir.file("f"), std::string(1000, 'o'));
    Downloader d;
    ASSERT_TRUE(prepareAt(d, server.url("/files/" + u8"书.txt"_gbk), dir.file("f")));
    EXPECT_EQ(d.bytesReceived(), 1000);
    const Outcome run = startAndRecord(d);
    EXPECT_TRUE(run.result);

    const std::string raw = server.lastRequest();
    const std::vector<std::string> lines = http::testing::requestLines(raw);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /%66%69%6C%65%73%2F%E4%B9%A6%2E%74%78%74 HTTP/1.1");
    EXPECT_EQ(http::testing::ownHeaderLines(raw),
              (std::vector<std::string>{
                  "Accept: */*",
                  "Accept-Language: zh-cn",
                  "Accept-Encoding: no-gzip, deflate",
                  "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
                  "Range:bytes=1000-",
              }));
    EXPECT_EQ(readFile(dir.file("f")), std::string(1000, 'o') + std::string(500, 'w'));
    EXPECT_EQ(d.bytesReceived(), 1500);
    EXPECT_EQ(d.bytesTotal(), 1500);
    EXPECT_EQ(d.percentDone(), 100);
}

TEST(DownloaderResume, ACutTransferResumedGivesTheSameFile) {
    // Each row: the lengths the file has after each cut transfer; then one
    // transfer without a cut completes it.
    const std::int64_t size = static_cast<std::int64_t>(kSampleSize);
    const std::vector<std::vector<std::int64_t>> rows = {
        {0}, {1}, {10239}, {10240}, {10241}, {size - 1}, {10240, 40240},
    };
    TempDir dir;
    for (const auto& cuts : rows) {
        SCOPED_TRACE("cut after " + std::to_string(cuts.back()));
        const std::string path = dir.file("resumed.bin");
        std::error_code ec;
        fs::remove(path, ec);
        Downloader d;
        std::int64_t have = 0;
        for (const std::int64_t length : cuts) {
            ASSERT_TRUE(prepareAt(d, fileUrl("cut-" + std::to_string(length - have) + "/"), path));
            EXPECT_EQ(d.bytesReceived(), have);
            const Outcome cut = startAndRecord(d);
            EXPECT_FALSE(cut.result);
            EXPECT_EQ(cut.exitCalls, 0);  // a failure is not a stop
            EXPECT_EQ(d.bytesReceived(), length);
            ASSERT_EQ(readFile(path), sample().substr(0, static_cast<std::size_t>(length)));
            have = length;
        }
        standInSites().clearLog();
        ASSERT_TRUE(prepareAt(d, fileUrl(), path));
        EXPECT_EQ(d.bytesReceived(), have);
        const Outcome rest = startAndRecord(d);
        EXPECT_TRUE(rest.result);
        EXPECT_EQ(rest.exitCalls, 0);
        EXPECT_TRUE(readFile(path) == sample());
        EXPECT_EQ(d.bytesReceived(), size);
        EXPECT_EQ(d.bytesTotal(), size);
        EXPECT_EQ(d.percentDone(), 100);
        // Progress after every chunk of 10240 bytes (the last one shorter),
        // ending at the size.
        ASSERT_FALSE(rest.progress.empty());
        std::int64_t before = have;
        for (std::size_t i = 0; i < rest.progress.size(); ++i) {
            const std::int64_t step = rest.progress[i] - before;
            if (i + 1 < rest.progress.size()) {
                EXPECT_EQ(step, 10240) << "chunk " << i;
            } else {
                EXPECT_GT(step, 0);
                EXPECT_LE(step, 10240);
            }
            before = rest.progress[i];
        }
        EXPECT_EQ(rest.progress.back(), size);
        const auto log = standInSites().requestLog();
        ASSERT_EQ(log.size(), 1u);
        const std::string rangeLine = "Range: bytes=" + std::to_string(have) + "-";
        EXPECT_NE(std::find(log[0].headers.begin(), log[0].headers.end(), rangeLine), log[0].headers.end());
    }
}

TEST(DownloaderResume, AnswersAreJudgedBeforeAByteIsWritten) {
    const std::string part = sample().substr(0, 5000);
    // Odd answers from a raw server: a 206 that starts elsewhere, or carries
    // no Content-Range.
    RawServer wrongStart(http::testing::httpResponse("206 Partial Content", {"Content-Range: bytes 0-99999/100000"},
                                                     sample()));
    RawServer noRange(http::testing::httpResponse("206 Partial Content", {}, sample().substr(5000)));
    struct Case {
        std::string name, url, before;
        bool result;
        std::string after;
        std::string failure;  // the failed request said, or empty
    };
    const std::string refusedRange = "HTTP 206 does not answer a request for the bytes from 5000";
    const std::string total = std::to_string(kSampleSize);
    const Case cases[] = {
        {"404 while resuming", fileUrl("status-404/"), part, false, part, "HTTP 404"},
        {"500 while resuming", fileUrl("status-500/"), part, false, part, "HTTP 500"},
        {"206 from another offset", wrongStart.url("/x.bin"), part, false, part, refusedRange},
        {"206 without Content-Range", noRange.url("/x.bin"), part, false, part, refusedRange},
        {"416 on a complete file", fileUrl(), sample(), true, sample(), ""},
        {"416 naming another size", fileUrl(), sample() + "extra", false, sample() + "extra", "HTTP 416"},
        {"200 for a range: written again whole", fileUrl("no-range/"), std::string(5000, 'g'), true, sample(), ""},
        {"200 for a longer stale file", fileUrl("no-range/"), std::string(kSampleSize + 777, 'g'), true, sample(),
         ""},
        {"200 of an empty file", fileUrl("no-range/", "sample-0.bin"), part, true, "", ""},
        {"200 cut before its first byte", fileUrl("no-range/cut-0/"), part, false, part,
         "body cut at 0 of " + total + " bytes"},
        {"200 cut after ten bytes", fileUrl("no-range/cut-10/"), part, false, sample().substr(0, 10),
         "body cut at 10 of " + total + " bytes"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("judged.bin");
        writeFile(path, c.before);
        Downloader d;
        ASSERT_TRUE(prepareAt(d, c.url, path));
        const http::FailureTally failures;
        const Outcome run = startAndRecord(d);
        // A 416 that finds the file whole is no failure; every other
        // answer refused, and a cut body, is said once.
        if (c.failure.empty()) {
            EXPECT_EQ(failures.count(), 0) << failures.failures().front().reason;
        } else {
            ASSERT_EQ(failures.count(), 1);
            EXPECT_EQ(failures.failures()[0].reason, c.failure);
            EXPECT_EQ(failures.failures()[0].address, *http::prepareUrl(c.url));
        }
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.exitCalls, 0);
        EXPECT_TRUE(readFile(path) == c.after) << readFile(path).size() << " bytes";
        EXPECT_EQ(d.bytesReceived(), static_cast<std::int64_t>(c.after.size()));
        if (c.result) {
            EXPECT_EQ(d.percentDone(), c.after.empty() ? 0 : 100);  // 0 of 0 is 0
        }
        if (c.after == c.before) {
            EXPECT_TRUE(run.progress.empty());
        }
    }
}

TEST(DownloaderResume, SparseFileAboveFourGibibytesContinuesAtItsEnd) {
    const std::int64_t have = (std::int64_t{1} << 32) + 123;
    const std::string tail = "0123456789";
    RawServer server([&](const std::string& request) {
        const std::int64_t from = rangeStartOf(request);
        return Reply{http::testing::httpResponse(
            "206 Partial Content",
            {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(from + 9) + "/" +
             std::to_string(from + 10)},
            tail)};
    });
    TempDir dir;
    const std::string path = dir.file("big.bin");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, have), 0);  // sparse: no space taken
        ::close(fd);
    }
    Downloader d;
    ASSERT_TRUE(prepareAt(d, server.url("/big.bin"), path));
    EXPECT_EQ(d.bytesReceived(), have);
    EXPECT_TRUE(startAndRecord(d).result);
    EXPECT_EQ(rangeStartOf(server.lastRequest()), have);
    EXPECT_EQ(d.bytesTotal(), have + 10);
    EXPECT_EQ(d.bytesReceived(), have + 10);
    EXPECT_EQ(d.percentDone(), 100);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), have + 10);
    std::ifstream in(path, std::ios::binary);
    in.seekg(have - 1);
    std::string last(11, '?');
    in.read(last.data(), 11);
    EXPECT_EQ(last, std::string(1, '\0') + tail);
}

TEST(DownloaderStop, StopFromTheProgressRoutineEndsBeforeTheNextRead) {
    TempDir dir;
    const std::string path = dir.file("stopped.bin");
    Downloader d;
    ASSERT_TRUE(prepareAt(d, fileUrl(), path));
    const Outcome run = startAndRecord(d, [](Downloader& self, const Outcome& r) {
        if (r.progress.size() == 3) self.stop();
    });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.exitCalls, 1);
    EXPECT_EQ(run.progress.size(), 3u);  // nothing read or written after the stop
    EXPECT_FALSE(d.isRunning());
    EXPECT_EQ(d.bytesReceived(), 3 * 10240);
    EXPECT_EQ(readFile(path), sample().substr(0, static_cast<std::size_t>(d.bytesReceived())));

    // The stopped file is continued by the next transfer.
    ASSERT_TRUE(prepareAt(d, fileUrl(), path));
    const Outcome rest = startAndRecord(d);
    EXPECT_TRUE(rest.result);
    EXPECT_EQ(rest.exitCalls, 0);
    EXPECT_TRUE(readFile(path) == sample());
}

TEST(DownloaderStop, StopOutsideATransferClosesTheFile) {
    TempDir dir;
    Downloader d;
    ASSERT_TRUE(prepareAt(d, fileUrl(), dir.file("closed.bin")));
    d.stop();
    d.stop();  // harmless again
    standInSites().clearLog();
    const Outcome run = startAndRecord(d);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.exitCalls, 0);
    EXPECT_TRUE(standInSites().requestLog().empty());  // nothing to write to: nothing requested
    EXPECT_EQ(fs::file_size(dir.file("closed.bin")), 0u);
}

TEST(DownloaderCopy, TheCopyHasItsOwnDescriptorOfTheSameFile) {
    TempDir dir;
    const std::string path = dir.file("copied.bin");
    writeFile(path, sample().substr(0, 3000));
    Downloader original;
    ASSERT_TRUE(prepareAt(original, fileUrl(), path));
    Downloader copy(original);
    EXPECT_EQ(copy.bytesReceived(), 3000);
    EXPECT_EQ(copy.targetPath(), path);
    EXPECT_EQ(copy.requestUrl(), original.requestUrl());
    EXPECT_EQ(copy.fileName(), kSampleName);
    original.stop();  // closes the original's descriptor only
    EXPECT_TRUE(startAndRecord(copy).result);
    EXPECT_TRUE(readFile(path) == sample());

    Downloader assigned;
    ASSERT_TRUE(prepareAt(assigned, fileUrl(), dir.file("other.bin")));
    assigned = copy;  // the copy's file is closed by now: so is the assigned one's
    EXPECT_EQ(assigned.targetPath(), path);
    EXPECT_FALSE(startAndRecord(assigned).result);
    EXPECT_TRUE(readFile(path) == sample());
}

TEST(DownloaderFaults, FaultModesOfTheSites) {
    // Transfers that complete although the server misbehaves a little.
    struct Case {
        std::string modes;
        std::int64_t have;   // bytes in the file before
        std::int64_t total;  // bytesTotal afterwards
    };
    const std::int64_t size = static_cast<std::int64_t>(kSampleSize);
    const Case cases[] = {
        // No Content-Length: the total is what was there at the start, so the
        // percentage passes 100 (and stays 0 for an empty file).
        {"chunked/", 0, 0},
        {"chunked/", 20000, 20000},
        {"slow-5/", 90000, size},
        {"redirect-2/", 1000, size},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes + " from " + std::to_string(c.have));
        const std::string path = dir.file("fault.bin");
        writeFile(path, sample().substr(0, static_cast<std::size_t>(c.have)));
        Downloader d;
        ASSERT_TRUE(prepareAt(d, fileUrl(c.modes), path));
        const Outcome run = startAndRecord(d);
        EXPECT_TRUE(run.result);
        EXPECT_TRUE(readFile(path) == sample());
        EXPECT_EQ(d.bytesTotal(), c.total);
        EXPECT_EQ(d.percentDone(), c.total == 0 ? 0 : static_cast<int>(size * 100 / c.total));
    }
    // A body cut short fails; the part that came stays for the next transfer,
    // and the percentage counts it against the announced total.
    const std::string path = dir.file("cut.bin");
    writeFile(path, sample().substr(0, 50000));
    Downloader d;
    ASSERT_TRUE(prepareAt(d, fileUrl("cut-0/"), path));
    EXPECT_FALSE(startAndRecord(d).result);
    EXPECT_EQ(d.bytesTotal(), size);
    EXPECT_EQ(d.percentDone(), 50);
}

TEST(DownloaderFaults, FailuresThatLeaveTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.file("f.bin");
    writeFile(path, "abc");
    Downloader d;
    ASSERT_TRUE(prepareAt(d, "http://127.0.0.1:" + std::to_string(http::testing::refusedPort()) + "/x.bin", path));
    Outcome run = startAndRecord(d);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.exitCalls, 0);
    EXPECT_EQ(readFile(path), "abc");

    // A write that fails (a full disk) ends the transfer as failed.
    ASSERT_TRUE(prepareAt(d, fileUrl(), "/dev/full"));
    run = startAndRecord(d);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.exitCalls, 0);
    EXPECT_TRUE(run.progress.empty());
}

TEST(DownloaderHelpers, PercentEncodeUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "%61"},
        {"\n", "%A"},
        {std::string(1, '\0'), "%0"},
        {u8"书 b"_gbk, "%E4%B9%A6%20%62"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Downloader::percentEncodeUtf8(in), out) << out;
}

TEST(DownloaderHelpers, ClockCountsFromEightInTheMorningLocalTime) {
    using namespace std::chrono;
    EXPECT_EQ(Downloader::timeFromUnix(86400), local_days{year{1970} / January / 2} + hours{8});
    EXPECT_EQ(Downloader::timeFromUnix(0), local_days{year{1970} / January / 1} + hours{8});
    EXPECT_EQ(Downloader::timeFromUnix(-28800), local_days{year{1970} / January / 1});

    // The count follows the local clock: in a zone eight hours east of UTC it
    // is the plain Unix time, in UTC eight hours less.
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    const std::pair<const char*, std::int64_t> zones[] = {{"UTC0", -28800}, {"CST-8", 0}, {"EST5", -5 * 3600 - 28800}};
    for (const auto& [zone, shift] : zones) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        const std::int64_t before = std::time(nullptr);
        const std::int64_t now = Downloader::unixNow();
        const std::int64_t after = std::time(nullptr);
        EXPECT_GE(now, before + shift);
        EXPECT_LE(now, after + shift);
    }
    if (old) {
        ::setenv("TZ", old->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace kestrune::download
