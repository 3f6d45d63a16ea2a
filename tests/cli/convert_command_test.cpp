// `kestrune convert`: one JSON line per file written, naming the file as it
// is; a file that cannot be read (a FIFO, binary) or a cover that is no
// picture said on stderr with exit 1 while the other files are still done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "sites/catalogue.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class ConvertCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built";
        // The title is converted to GBK because the catalogue is searched with GBK text; the book
        // comes from source 1.
        const sites::Book* book = sites::Catalogue::get().findBookByTitle(1, text::gbkFromUtf8("七窍玲珑心"));
        ASSERT_NE(book, nullptr);
        text_ = sites::Catalogue::get().bookText(*book);
        // Binary mode writes the book byte for byte, keeping its CRLF line ends, which the check
        // at the end of the first test relies on.
        std::ofstream(dir_ / "七窍玲珑心.txt", std::ios::binary) << text_;
        // Saved so TearDown can restore the working directory for later tests in the process.
        saved_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override { fs::current_path(saved_); }

    // Declared before dir_ because members initialise in declaration order, so dir_ copies an
    // existing scratch path.
    const testing::TemporaryDirectory scratch_{"kestrune-convert-command"};
    const fs::path dir_ = scratch_.path;
    fs::path saved_;
    std::string text_;
};

TEST_F(ConvertCommand, WritesTheTextAndTheEpubBesideTheBook) {
    // Without --utf8 or --epub both files are written: the text line first, then the EPUB line.
    const ProgramRun run = runProgram({"convert", "--author", "白露", "--intro", "一个故事", "七窍玲珑心.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 2u) << run.out;
    // With exceptions off, parse returns a discarded value instead of throwing, so a bad line
    // fails the comparisons rather than aborting the test.
    const nlohmann::json text = nlohmann::json::parse(out[0], nullptr, false);
    const nlohmann::json epub = nlohmann::json::parse(out[1], nullptr, false);
    // replaced 0: no byte of the book needed replacing.
    EXPECT_EQ(text, nlohmann::json::parse(R"({"written": "七窍玲珑心.utf8.txt", "from": "七窍玲珑心.txt",
                                              "encoding": "GB18030", "replaced": 0})"));
    ASSERT_TRUE(epub.is_object()) << out[1];
    EXPECT_EQ(epub["written"], "七窍玲珑心.epub");
    EXPECT_EQ(epub["encoding"], "GB18030");
    // The stand-in book: title, author, introduction, then "第N章" headings.
    const int headings = epub["headings"].get<int>();
    EXPECT_GT(headings, 1);
    // For example, 30 headings give 31 chapters.
    EXPECT_EQ(epub["chapters"], headings + 1) << "the opening is a section of its own";

    // The expected text: CRLF made LF, converted to UTF-8, with one trailing newline added.
    EXPECT_EQ(slurp(dir_ / "七窍玲珑心.utf8.txt"), text::utf8FromGbk(text::replaceAll(text_, "\r\n", "\n")) + "\n");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "七窍玲珑心.epub"));
    EXPECT_EQ(slurp(dir_ / "七窍玲珑心.txt"), text_) << "the original changed";
}

// Opens the FIFOs for writing once the deadline passes with the run not done,
// which releases a program that waits on one; released() says whether it had
// to.
class FifoRelease {
public:
    // The thread waits up to 20 seconds for finish(). If the run ends first, released_ stays
    // false. Otherwise, every 100 ms until done, it opens each FIFO for writing without blocking.
    // That open fails while no reader waits, and frees a reader that does.
    explicit FifoRelease(std::vector<std::string> fifos)
        : fifos_(std::move(fifos)), thread_([this] {
              std::unique_lock lock(mutex_);
              // With a predicate, wait_for returns true only if done_ became true within the time.
              if (doneChanged_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return;
              released_ = true;
              while (!done_) {
                  for (const std::string& fifo : fifos_) {
                      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0) ::close(fd);
                  }
                  // Waiting releases the mutex so finish() can set done_; its notify cuts the 100
                  // ms short.
                  doneChanged_.wait_for(lock, std::chrono::milliseconds(100));
              }
          }) {}
    // The destructor joins too, so the thread never outlives the object.
    ~FifoRelease() { finish(); }
    // Call when the run is over.
    bool released() {
        finish();
        return released_;
    }

private:
    // done_ is set under the lock so the thread's predicate sees it; the notify comes after the
    // lock is released.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        doneChanged_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::string> fifos_;
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    bool released_ = false;
    // Declared last so the thread starts only after the members it reads at once are constructed.
    std::thread thread_;
};

// Creates a text that is no picture, an empty file, a bare PNG signature, a 100-byte text with 10
// NULs, and two FIFOs.
TEST_F(ConvertCommand, FailuresAreSaidAndTheOtherFilesStillConverted) {
    std::ofstream("not-a-picture.png") << "text";
    std::ofstream("empty.png") << "";
    // A PNG's signature and nothing more: a cover no reader can show.
    std::ofstream("signature.png", std::ios::binary) << "\x89PNG\r\n\x1A\n";
    // 10 NUL bytes out of 100 give the 10.0% in the expected message.
    std::ofstream("nul.txt", std::ios::binary) << std::string(90, 'a') + std::string(10, '\0');
    ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
    ASSERT_EQ(::mkfifo("pipe.png", 0600), 0);
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> err;
        std::size_t written;
    };
    // A failing file is said and skipped, and the rest are still written with exit 1. A cover that
    // is no picture is dropped while the books are made. A FIFO or missing cover leaves nothing
    // written. No file at all is a usage error with exit 2.
    const std::vector<Case> cases = {
        {"a missing file among others",
         {"convert", "--epub", "missing.txt", "七窍玲珑心.txt"},
         1,
         {"kestrune: missing.txt: cannot read: No such file or directory"},
         1},
        {"a folder", {"convert", "--utf8", "."}, 1, {"kestrune: .: not a regular file"}, 0},
        {"a FIFO among others (never waited on)",
         {"convert", "--utf8", "pipe.txt", "七窍玲珑心.txt"},
         1,
         {"kestrune: pipe.txt: not a regular file"},
         1},
        {"binary named .txt among others",
         {"convert", "--utf8", "nul.txt", "七窍玲珑心.txt"},
         1,
         {"kestrune: nul.txt: not a text (10.0% of its bytes cannot be read as Chinese text)"},
         1},
        {"a cover that is no picture",
         {"convert", "--cover", "not-a-picture.png", "七窍玲珑心.txt"},
         1,
         {"kestrune: --cover not-a-picture.png: not a PNG or JPEG picture; the books are made without it"},
         2},
        {"a cover that only starts like a PNG",
         {"convert", "--epub", "--cover", "signature.png", "七窍玲珑心.txt"},
         1,
         {"kestrune: --cover signature.png: not a PNG or JPEG picture; the books are made without it"},
         1},
        {"an empty cover",
         {"convert", "--epub", "--cover", "empty.png", "七窍玲珑心.txt"},
         1,
         {"kestrune: --cover empty.png: not a PNG or JPEG picture; the books are made without it"},
         1},
        {"a FIFO as the cover (never waited on)",
         {"convert", "--cover", "pipe.png", "七窍玲珑心.txt"},
         1,
         {"kestrune: --cover pipe.png: not a regular file"},
         0},
        {"a cover that is missing",
         {"convert", "--cover", "none.png", "七窍玲珑心.txt"},
         1,
         {"kestrune: --cover none.png: cannot be read"},
         0},
        {"no file", {"convert", "--epub"}, 2, {"kestrune: FILE is required"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh watcher per case. A program that opened a FIFO for reading would block until a
        // writer appears, which the watcher supplies after 20 seconds.
        FifoRelease release({(dir_ / "pipe.txt").string(), (dir_ / "pipe.png").string()});
        const ProgramRun run = runProgram(c.arguments);
        // Read after the run; true only if the run was still going at the watcher's deadline.
        EXPECT_FALSE(release.released()) << "it waited on a FIFO";
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(lines(run.err), c.err);
        EXPECT_EQ(lines(run.out).size(), c.written) << run.out;
    }
}

// A title's control characters are no part of the file's name, and the path
// printed is the file's.
TEST_F(ConvertCommand, TheWrittenPathIsTheFilesRealName) {
    // The title holds a newline and the control byte 0x01.
    const ProgramRun run = runProgram({"convert", "--epub", "--title", "雪\n夜\x01", "七窍玲珑心.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 1u) << run.out;
    const nlohmann::json epub = nlohmann::json::parse(out[0], nullptr, false);
    ASSERT_TRUE(epub.is_object()) << out[0];
    // Each control character became an underscore: "雪\n夜\x01" gives "雪_夜_".
    EXPECT_EQ(epub["written"], "雪_夜_.epub");
    EXPECT_TRUE(fs::is_regular_file(dir_ / epub["written"].get<std::string>()));
}

}  // namespace
}  // namespace kestrune
