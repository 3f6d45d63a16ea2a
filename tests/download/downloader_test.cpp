// The Downloader against the stand-in sites (files with Range and fault
// modes) and, where the wire's spelling or an odd answer matters, a raw
// loopback server. Every download is compared byte for byte with its source.
#include "download/downloader.h"
#include "download/part_record.h"
#include "http/request_failures.h"
#include "http/url.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/test_servers.h"
#include "sites/files.h"
#include "sites/stand_in_sites.h"
#include "sources/search_fixture.h"
#include "support/temporary_directory.h"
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

using TempDir = testing::TemporaryDirectory;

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

// The path goes out as an address, not as one encoded name: "/", "?", "="
// and "&" keep their roles (a link with a query asks for what it names, a
// server that refuses "%2F" finds the file); only what a path cannot hold
// as it is gets encoded. The extension comes from the last path segment.
TEST(DownloaderPrepare, AddressPartsAndWhatIsRequested) {
    struct Case {
        std::string url;
        bool ok;
        std::string fileName, extension, requestUrl;
    };
    const Case cases[] = {
        {"http://h/a/b.rar", true, "b.rar", ".rar", "http://h/a/b.rar"},
        {"https://h:8443/x.txt", true, "x.txt", ".txt", "https://h:8443/x.txt"},
        {"http://h/rar/" + u8"书.rar"_gbk, true, u8"书.rar"_gbk, ".rar", "http://h/rar/%E4%B9%A6.rar"},
        {"http://h/get.php?id=7&name=" + u8"书"_gbk + "&k=a=b", true, "get.php?id=7&name=" + u8"书"_gbk + "&k=a=b",
         ".php", "http://h/get.php?id=7&name=%E4%B9%A6&k=a=b"},
        // Escapes already there stay; a "%" that begins none is one.
        {"http://h/a%2Fb/100%/c%4.txt", true, "c%4.txt", ".txt", "http://h/a%2Fb/100%25/c%254.txt"},
        {"http://h/a b\"<>\\^`{|}#\t\x7f.txt", true, "a b\"<>\\^`{|}#\t\x7f.txt", ".txt",
         "http://h/a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%23%09%7F.txt"},
        // No dot in the last path segment: no extension, wherever else a dot is.
        {"http://h.cn/dl/file", true, "file", "", "http://h.cn/dl/file"},
        {"http://127.0.0.1:8080/get/x", true, "x", "", "http://127.0.0.1:8080/get/x"},
        {"http://h/a.dir/x?f=b.rar", true, "x?f=b.rar", "", "http://h/a.dir/x?f=b.rar"},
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
        std::string named = {};              // the title as the name holds it, when not as given
    };
    const Case cases[] = {
        {u8"书"_gbk, "http://h/rar/" + u8"书.rar"_gbk, "书.rar"},
        {"plain", "http://h/a.txt", "plain.txt"},
        {"..", "http://h/a.txt", "...txt"},  // an odd name, but a file in the directory
        {"../escape", "http://h/a.txt", std::nullopt},
        {"a/b", "http://h/a.txt", std::nullopt},
        // Control characters, a NUL among them, never reach the file system.
        {std::string("a\0b", 3), "http://h/a.txt", "a_b.txt", "a_b"},
        {std::string("x\ny\x1b", 4) + u8"雪夜"_gbk, "http://h/x.rar", "x_y_雪夜.rar", "x_y_" + u8"雪夜"_gbk},
        {"..", "http://localhost/file", std::nullopt},
        {".", "http://localhost/file", std::nullopt},
        // The extension comes from the last path segment alone: no "/" of
        // the address can get into the name.
        {"t", "http://h/a/../../escape", "t"},
        {"t", "http://h.test/x/y", "t"},
        {"t", "http://127.0.0.1:8080/get/x", "t"},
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
        // Given back either way.
        EXPECT_EQ(path, directory + "/" + (c.named.empty() ? c.title : c.named) + d.fileExtension());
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

TEST(DownloaderPrepare, SaysWhyItCannotPrepare) {
    TempDir dir;
    fs::create_directory(dir.path / "in");
    writeFile(dir.file("plain-file"), "x");
    struct Case {
        std::string url, folder, title;
        DownloadFailure::Kind kind;
        std::string said;
    };
    const std::string in = dir.file("in");
    const Case cases[] = {
        {"ftp://h/x.rar", in, "t", DownloadFailure::Kind::notHttp, "not an http or https address: ftp://h/x.rar"},
        {"http://h/x.rar", in, "a/b", DownloadFailure::Kind::badFileName, "the title cannot be a file name: a/b.rar"},
        {"http://h/x.rar", dir.file("missing"), "t", DownloadFailure::Kind::noFolder,
         "no such folder: " + dir.file("missing")},
        {"http://h/x.rar", dir.file("plain-file"), "t", DownloadFailure::Kind::notAFolder,
         "not a folder: " + dir.file("plain-file")},
        {"http://h/x.rar", in, "t", DownloadFailure::Kind::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        Downloader d;
        d.setTargetNaming({[&] { return c.folder; }, [&] { return c.title; }});
        std::string path;
        EXPECT_EQ(d.prepare(c.url, path, false), c.kind == DownloadFailure::Kind::none);
        EXPECT_EQ(d.failure().kind, c.kind);
        EXPECT_EQ(describeFailure(d.failure()), c.said);
    }
}

// Whatever has the target's name and is not a regular file is left alone:
// a link is never followed (it could lead out of the folder), nothing else
// is opened for writing.
TEST(DownloaderPrepare, NeverWritesThroughALinkOrIntoAnythingButAFile) {
    TempDir dir;
    fs::create_directory(dir.path / "in");
    fs::create_directory(dir.path / "outside");
    writeFile(dir.file("outside/secret.txt"), "secret");
    const std::string target = dir.file("in/t.bin");
    struct Case {
        const char* name;
        std::function<void()> make;  // puts something at the target
        DownloadFailure::Kind kind;
    };
    const Case cases[] = {
        {"a link to a file outside", [&] { fs::create_symlink("../outside/secret.txt", target); },
         DownloadFailure::Kind::link},
        {"a link to nothing yet", [&] { fs::create_symlink("../outside/new.txt", target); },
         DownloadFailure::Kind::link},
        {"a link to a folder", [&] { fs::create_symlink("../outside", target); }, DownloadFailure::Kind::link},
        {"a directory", [&] { fs::create_directory(target); }, DownloadFailure::Kind::notAFile},
        // Opened for writing, a pipe without a reader would wait forever.
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, DownloadFailure::Kind::notAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        Downloader d;
        d.setTargetNaming({[&] { return dir.file("in"); }, [] { return std::string("t"); }});
        std::string path;
        EXPECT_FALSE(d.prepare(fileUrl(), path, false));
        EXPECT_EQ(d.failure().kind, c.kind);
        EXPECT_EQ(d.failure().subject, target);
        EXPECT_FALSE(d.start({}, {}));  // nothing prepared: nothing written anywhere
        EXPECT_EQ(readFile(dir.file("outside/secret.txt")), "secret");
        EXPECT_FALSE(fs::exists(dir.path / "outside/new.txt"));
        fs::remove(target);
    }
    // Devices the same, also as a path of the caller's own.
    Downloader d;
    EXPECT_FALSE(prepareAt(d, fileUrl(), "/dev/full"));
    EXPECT_EQ(d.failure().kind, DownloadFailure::Kind::notAFile);
    EXPECT_EQ(describeFailure(d.failure()), "the target is not a regular file: /dev/full");
}

TEST(DownloaderRequest, CarriesTheFixedLinesAndTheRangeAsWritten) {
    // A file that holds 1000 bytes: the range continues it, the new bytes go
    // after the old ones and the total counts both.
    const std::string whole(1500, 'w');
    RawServer server([&](const std::string& request) {
        const std::int64_t from = rangeStartOf(request);
        return Reply{http::testing::httpResponse("206 Partial Content",
                                                 {"Content-Range: bytes " + std::to_string(from) + "-1499/1500"},
                                                 whole.substr(static_cast<std::size_t>(from)))};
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
    EXPECT_EQ(lines[0], "GET /files/%E4%B9%A6.txt HTTP/1.1");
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

// On the wire: the query goes as a query, the slashes as slashes.
TEST(DownloaderRequest, AQueryAsksForWhatItNames) {
    RawServer server(http::testing::httpResponse("200 OK", {}, "abc"));
    TempDir dir;
    Downloader d;
    ASSERT_TRUE(prepareAt(d, server.url("/dl/get.php?id=7&name=" + u8"书"_gbk), dir.file("f")));
    EXPECT_TRUE(startAndRecord(d).result);
    const std::vector<std::string> lines = http::testing::requestLines(server.lastRequest());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /dl/get.php?id=7&name=%E4%B9%A6 HTTP/1.1");
    EXPECT_EQ(readFile(dir.file("f")), "abc");
}

// The stand-in sites decode the path whole before they route it: their file
// addresses (a title with a space, fault modes as folders, a redirect whose
// Location they encode themselves) still give their files byte for byte.
TEST(DownloaderRequest, TheStandInFilesComeWhole) {
    struct Case {
        const char* root;
        std::string path;
        int source;
        std::string name;
    };
    const Case cases[] = {
        {"source1-download", "/rar/" + u8"江湖 夜话.txt"_gbk, 1, u8"江湖 夜话.txt"_gbk},
        {"source1-download", "/rar/no-range/" + u8"七窍玲珑心.rar"_gbk, 1, u8"七窍玲珑心.rar"_gbk},
        {"source2", "/files/redirect-2/" + u8"山河故人.rar"_gbk, 2, u8"山河故人.rar"_gbk},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> expected = sites::siteFile(c.source, c.name);
        ASSERT_TRUE(expected.has_value());
        const std::string path = dir.file("whole.bin");
        std::error_code ec;
        fs::remove(path, ec);
        Downloader d;
        ASSERT_TRUE(prepareAt(d, standInSites().root(c.root) + c.path, path));
        EXPECT_TRUE(startAndRecord(d).result) << describeFailure(d.failure());
        EXPECT_TRUE(readFile(path) == *expected) << readFile(path).size() << " bytes";
    }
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
    RawServer wrongStart(
        http::testing::httpResponse("206 Partial Content", {"Content-Range: bytes 0-99999/100000"}, sample()));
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
        // A part longer than the file: fetched again from its first byte.
        {"416 naming a smaller size", fileUrl(), sample() + "extra", true, sample(), ""},
        {"200 for a range: written again whole", fileUrl("no-range/"), std::string(5000, 'g'), true, sample(), ""},
        {"200 for a longer stale file", fileUrl("no-range/"), std::string(kSampleSize + 777, 'g'), true, sample(), ""},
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
        return Reply{http::testing::httpResponse("206 Partial Content",
                                                 {"Content-Range: bytes " + std::to_string(from) + "-" +
                                                  std::to_string(from + 9) + "/" + std::to_string(from + 10)},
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

// A file on a server of its own that can be replaced by another version:
// Range honoured (206, or 416 past the end), ETag and Last-Modified sent
// where the version has them, and the body cut after a number of bytes when
// asked.
class VersionedFile {
public:
    struct Version {
        std::string bytes;
        std::string etag, lastModified;  // empty: not sent
    };

    VersionedFile() : server_([this](const std::string& request) { return answer(request); }) {}

    void serve(Version version, std::optional<std::size_t> cutAfter = std::nullopt) {
        std::lock_guard lock(mutex_);
        version_ = std::move(version);
        cutAfter_ = cutAfter;
    }
    std::string url() const { return server_.url("/book.bin"); }
    // The Range line of every request, in order.
    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const std::string& request : server_.requests())
            for (const std::string& line : http::testing::requestLines(request))
                if (line.starts_with("Range:")) out.push_back(line);
        return out;
    }

private:
    Reply answer(const std::string& request) {
        std::lock_guard lock(mutex_);
        const std::size_t size = version_.bytes.size();
        const auto from = static_cast<std::size_t>(std::max<std::int64_t>(rangeStartOf(request), 0));
        std::vector<std::string> lines;
        if (!version_.etag.empty()) lines.push_back("ETag: " + version_.etag);
        if (!version_.lastModified.empty()) lines.push_back("Last-Modified: " + version_.lastModified);
        if (from >= size) {
            lines.push_back("Content-Range: bytes */" + std::to_string(size));
            return Reply{http::testing::httpResponse("416 Range Not Satisfiable", lines, "")};
        }
        lines.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                        std::to_string(size));
        std::string reply = http::testing::httpResponse("206 Partial Content", lines, version_.bytes.substr(from));
        if (cutAfter_) reply.resize(reply.size() - (size - from) + std::min(*cutAfter_, size - from));
        return Reply{reply};
    }

    mutable std::mutex mutex_;
    Version version_;
    std::optional<std::size_t> cutAfter_;
    RawServer server_;
};

// A partial file of one version, resumed against another: the record beside
// it tells them apart, and the part is fetched again rather than spliced to
// the other file's rest. A record that is there but cannot be read as ours
// throws the part away too, before anything is asked; without any record the
// resume goes on as it always did, unless the part is longer than the file.
TEST(DownloaderChangedFile, APartOfAnotherVersionIsFetchedAgain) {
    const std::string oldBytes = sample().substr(0, 20000);
    const std::string newBytes = sample().substr(30000, 20000);
    const std::string longer = sample().substr(30000, 30000);
    const std::string date = "Mon, 01 Jan 2024 00:00:00 GMT", later = "Tue, 02 Jan 2024 00:00:00 GMT";
    const std::string validRecord = "kestrune partial download 1\nsize 99999\nend\n";
    enum class Record { kept, removed, garbage, cutShort, tooBig, link, directory };
    using Why = Restart::Why;
    using Problem = PartRecord::Problem;
    struct Case {
        const char* name;
        VersionedFile::Version before, after;
        Record record;
        std::optional<Why> restarted;
        Problem problem = Problem::none;
    };
    const Case cases[] = {
        {"another ETag", {oldBytes, "\"v1\"", ""}, {newBytes, "\"v2\"", ""}, Record::kept, Why::fileChanged},
        {"another Last-Modified", {oldBytes, "", date}, {newBytes, "", later}, Record::kept, Why::fileChanged},
        {"another size", {oldBytes, "", ""}, {longer, "", ""}, Record::kept, Why::fileChanged},
        {"another size, same ETag",
         {oldBytes, "\"v1\"", date},
         {longer, "\"v1\"", date},
         Record::kept,
         Why::fileChanged},
        // The new file is as long as the part: the server says the range is
        // past its end (416), which alone would read "complete".
        {"shrunk to the part's length",
         {oldBytes, "", ""},
         {newBytes.substr(0, 5000), "", ""},
         Record::kept,
         Why::fileChanged},
        {"the same file", {oldBytes, "\"v1\"", date}, {oldBytes, "\"v1\"", date}, Record::kept, std::nullopt},
        // Another machine behind a load balancer: its ETag differs, the size
        // and the Last-Modified do not.
        {"the same file, another ETag",
         {oldBytes, "\"ino1-4e20\"", date},
         {oldBytes, "\"ino2-4e20\"", date},
         Record::kept,
         std::nullopt},
        {"the same file, its ETag weak now",
         {oldBytes, "\"v1\"", ""},
         {oldBytes, "W/\"v1\"", ""},
         Record::kept,
         std::nullopt},
        // A validator only one answer gives tells nothing.
        {"ETag given once", {oldBytes, "\"v1\"", ""}, {oldBytes, "", ""}, Record::kept, std::nullopt},
        {"no record", {oldBytes, "\"v1\"", ""}, {newBytes, "\"v2\"", ""}, Record::removed, std::nullopt},
        // Past the end of the server's file (416, a smaller size): the part
        // cannot be of it, record or none.
        {"no record, the file shorter than the part",
         {oldBytes, "", ""},
         {newBytes.substr(0, 3000), "", ""},
         Record::removed,
         Why::fileChanged},
        {"a record of garbage",
         {oldBytes, "\"v1\"", ""},
         {oldBytes, "\"v1\"", ""},
         Record::garbage,
         Why::recordUnusable,
         Problem::notOurs},
        {"a record cut short",
         {oldBytes, "\"v1\"", ""},
         {newBytes, "\"v2\"", ""},
         Record::cutShort,
         Why::recordUnusable,
         Problem::notOurs},
        {"a record too big",
         {oldBytes, "\"v1\"", ""},
         {newBytes, "\"v2\"", ""},
         Record::tooBig,
         Why::recordUnusable,
         Problem::notOurs},
        {"a record that is a link",
         {oldBytes, "\"v1\"", ""},
         {newBytes, "\"v2\"", ""},
         Record::link,
         Why::recordUnusable,
         Problem::link},
        {"a record that is a folder",
         {oldBytes, "\"v1\"", ""},
         {newBytes, "\"v2\"", ""},
         Record::directory,
         Why::recordUnusable,
         Problem::notAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("book.bin");
        const std::string record = path + ".kestrune";
        VersionedFile server;

        // The first transfer is cut after 5000 bytes: the part, and its record.
        server.serve(c.before, 5000);
        Downloader d;
        ASSERT_TRUE(prepareAt(d, server.url(), path));
        EXPECT_FALSE(startAndRecord(d).result);
        ASSERT_EQ(readFile(path), c.before.bytes.substr(0, 5000));
        const std::optional<FileIdentity> recorded = readPartRecord(path).identity;
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->size, std::optional<std::int64_t>(20000));
        EXPECT_EQ(recorded->etag.value_or(""), c.before.etag);
        EXPECT_EQ(recorded->lastModified.value_or(""), c.before.lastModified);
        switch (c.record) {
            case Record::kept: break;
            case Record::removed: fs::remove(record); break;
            case Record::garbage: writeFile(record, "\x01\x02 size 1\n"); break;
            case Record::cutShort: writeFile(record, readFile(record).substr(0, readFile(record).size() - 4)); break;
            case Record::tooBig: writeFile(record, validRecord + std::string(1 << 20, ' ')); break;
            case Record::link:
                fs::remove(record);
                writeFile(dir.file("elsewhere"), validRecord);
                fs::create_symlink(dir.file("elsewhere"), record);
                break;
            case Record::directory:
                fs::remove(record);
                fs::create_directory(record);
                break;
        }

        server.serve(c.after);
        ASSERT_TRUE(prepareAt(d, server.url(), path));
        std::vector<Restart> restarts;
        const bool result = d.start({}, {}, [&](const Restart& r) { restarts.push_back(r); });
        EXPECT_TRUE(result) << describeFailure(d.failure());
        ASSERT_EQ(restarts.size(), c.restarted ? 1u : 0u);
        if (c.restarted) {
            EXPECT_EQ(restarts[0].why, *c.restarted);
            EXPECT_EQ(restarts[0].problem, c.problem);
        }
        const std::string expected =
            c.restarted ? c.after.bytes : c.before.bytes.substr(0, 5000) + c.after.bytes.substr(5000);
        EXPECT_TRUE(readFile(path) == expected) << readFile(path).size() << " bytes";
        EXPECT_EQ(d.bytesReceived(), static_cast<std::int64_t>(expected.size()));
        // The request was not changed by a byte: the same Range line, and for
        // the fresh start a request from 0 — the only one when the record
        // could not be read.
        std::vector<std::string> ranges = {"Range:bytes=0-"};
        if (c.restarted != Why::recordUnusable) ranges.push_back("Range:bytes=5000-");
        if (c.restarted) ranges.push_back("Range:bytes=0-");
        EXPECT_EQ(server.ranges(), ranges);
        // The file is complete: its record is gone (a link in its place too).
        if (c.record != Record::directory) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
        }
        if (c.record == Record::link) {
            EXPECT_EQ(readFile(dir.file("elsewhere")), validRecord);
        }
    }
}

// The record is written to a name of its own and renamed into place: a link
// at the record's name is replaced, never written through.
TEST(DownloaderChangedFile, TheRecordNeverGoesThroughALink) {
    TempDir dir;
    const std::string path = dir.file("book.bin");
    writeFile(dir.file("outside"), "untouched");
    fs::create_symlink(dir.file("outside"), path + ".kestrune");
    VersionedFile server;
    server.serve({sample().substr(0, 20000), "\"v1\"", ""}, 5000);
    Downloader d;
    ASSERT_TRUE(prepareAt(d, server.url(), path));
    EXPECT_FALSE(startAndRecord(d).result);
    EXPECT_EQ(readFile(dir.file("outside")), "untouched");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path + ".kestrune")));
    EXPECT_EQ(readPartRecord(path).identity, (FileIdentity{20000, "\"v1\"", std::nullopt}));
    // Only the record and the part: no temporary file left behind.
    std::vector<std::string> entries = dir.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"book.bin", "book.bin.kestrune", "outside"}));
}

// One download at a time per file: a second Downloader of the same target —
// while the first transfers, and after, while its caller would unpack and
// convert — is refused at once, asks nothing and writes nothing, until the
// first lets the target go.
TEST(DownloaderTarget, ASecondDownloadOfTheSameFileIsRefusedUntilTheFirstLetsGo) {
    TempDir dir;
    const std::string path = dir.file("book.bin");
    writeFile(path, std::string(5000, 'x'));  // a stale part the first one writes again (200)
    std::vector<std::string> seen;            // the file as each refused try left it
    const auto secondTry = [&] {
        const std::string before = readFile(path);
        Downloader second;
        EXPECT_FALSE(prepareAt(second, fileUrl(), path));
        EXPECT_EQ(second.failure().kind, DownloadFailure::Kind::targetBusy);
        EXPECT_EQ(describeFailure(second.failure()), path + " is being written by another download");
        EXPECT_FALSE(second.start({}, {}));
        EXPECT_TRUE(readFile(path) == before);
        seen.push_back(before);
    };
    Downloader first;
    ASSERT_TRUE(prepareAt(first, fileUrl("no-range/"), path));
    standInSites().clearLog();
    ASSERT_TRUE(first.start(
        [&] {
            if (seen.empty()) secondTry();
        },
        {}));
    secondTry();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(standInSites().requestLog().size(), 1u);  // the refused ones asked nothing
    EXPECT_TRUE(readFile(path) == sample());

    first.releaseTarget();
    Downloader third;
    ASSERT_TRUE(prepareAt(third, fileUrl(), path));
    EXPECT_TRUE(third.holdsTarget());
    EXPECT_TRUE(startAndRecord(third).result);  // 416: whole already
    EXPECT_TRUE(readFile(path) == sample());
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
    const Outcome run = startAndRecord(d);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.exitCalls, 0);
    EXPECT_EQ(readFile(path), "abc");
    EXPECT_EQ(d.failure().kind, DownloadFailure::Kind::request);
    EXPECT_EQ(d.failure().detail, "connection refused");
    EXPECT_EQ(d.failure().kept, 3);
}

// A file system that takes no more (here the limit on a file's size, which
// fails a write as a full disk does): the transfer ends saying so, and every
// byte that reached the file counts — also those of the write that was cut
// short, 4520 of a 10240-byte chunk — so the next transfer continues right
// after them.
TEST(DownloaderFaults, AFullDiskSaysSoAndTheRestResumes) {
    TempDir dir;
    const std::string path = dir.file("full.bin");
    constexpr rlim_t kRoom = 25000;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_TRUE(saved.rlim_max == RLIM_INFINITY || saved.rlim_max > kSampleSize);
    // A write past the limit fails with EFBIG instead of killing the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    Downloader d;
    ASSERT_TRUE(prepareAt(d, fileUrl(), path));
    rlimit limited = saved;
    limited.rlim_cur = kRoom;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Outcome run = startAndRecord(d);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.exitCalls, 0);
    EXPECT_EQ(d.failure().kind, DownloadFailure::Kind::diskFull);
    EXPECT_EQ(describeFailure(d.failure()), "disk full after 25000 bytes; the rest can be resumed");
    EXPECT_EQ(describeFailureInChinese(d.failure()), u8"下载失败：磁盘已满（已保存 25000 字节，再按下载可继续）"_gbk);
    EXPECT_EQ(d.bytesReceived(), 25000);
    EXPECT_EQ(d.failure().kept, 25000);
    EXPECT_TRUE(readFile(path) == sample().substr(0, 25000));

    ASSERT_TRUE(prepareAt(d, fileUrl(), path));
    EXPECT_EQ(d.bytesReceived(), 25000);
    EXPECT_TRUE(startAndRecord(d).result);
    EXPECT_TRUE(readFile(path) == sample());
}

// The clock starts when the request goes out, not when the answer comes:
// a server that takes two seconds to answer is two seconds of the transfer.
TEST(DownloaderHelpers, ElapsedTimeCountsFromTheRequest) {
    RawServer slow([](const std::string&) {
        return Reply{http::testing::httpResponse("206 Partial Content", {"Content-Range: bytes 0-2/3"}, "abc"),
                     std::chrono::milliseconds(2100)};
    });
    TempDir dir;
    Downloader d;
    ASSERT_TRUE(prepareAt(d, slow.url("/x.bin"), dir.file("x.bin")));
    ASSERT_TRUE(startAndRecord(d).result);
    EXPECT_GE(d.elapsedSeconds(), 2);
}

TEST(DownloaderHelpers, PercentEncodeUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"a", "%61"}, {"\n", "%A"}, {std::string(1, '\0'), "%0"}, {u8"书 b"_gbk, "%E4%B9%A6%20%62"},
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
