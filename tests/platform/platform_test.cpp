// The platform layer's own promises, written with nothing but the layer and
// the standard library so that the same tests build and run for Windows:
// UTF-8 names reach the file system as themselves, a link or reparse point
// is never followed where following is refused, free names pass over what
// is there, a rename replaces, a read at an offset keeps the position, and
// locks belong to the opened file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "files/free_name.h"
#include "platform/files.h"
#include "platform/system.h"

namespace kestrune::platform {
namespace {

class Folder {
public:
    Folder() {
        const std::optional<std::string> made = makeTemporaryFolder("kestrune-platform-");
        if (!made) throw std::runtime_error("no temporary folder");
        path = *made;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(pathFromUtf8(path), ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string file(const std::string& leaf) const { return path + "/" + leaf; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(pathFromUtf8(path)))
            names.push_back(utf8FromPath(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

std::string readWhole(const std::string& path) {
    const int fd = openFile(path, forReading);
    if (fd < 0) return "<cannot open>";
    std::string text;
    char buffer[256];
    for (std::int64_t n; (n = readSome(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    closeFile(fd);
    return text;
}

bool writeFile(const std::string& path, const std::string& text) {
    const int fd = openFile(path, forWriting | createIfMissing);
    if (fd < 0) return false;
    const bool ok = emptyFile(fd) && writeAll(fd, text.data(), text.size());
    return closeFile(fd) == 0 && ok;
}

// A symbolic link, where the system lets this user make one (Windows asks
// for a privilege or developer mode; wine makes a Unix link).
bool makeLink(const std::string& target, const std::string& link) {
    std::error_code error;
    std::filesystem::create_symlink(pathFromUtf8(target), pathFromUtf8(link), error);
    return !error;
}

TEST(PlatformFiles, Utf8NamesReachTheFileSystemAsThemselves) {
    const Folder folder;
    const std::vector<std::string> names = {"全本小说下载目录.txt", "七窍玲珑心 (1).utf8.txt", "plain.txt",
                                            "日本語・한국어.epub"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFile(folder.file(name), name));
        EXPECT_EQ(kindOfPath(folder.file(name)), PathKind::regular);
        EXPECT_EQ(readWhole(folder.file(name)), name);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(folder.entries(), sorted);
    ASSERT_EQ(makeFolder(folder.file("书"), true), 0);
    EXPECT_TRUE(folderExists(folder.file("书")));
    EXPECT_EQ(kindOfPath(folder.file("书")), PathKind::folder);
    EXPECT_EQ(kindOfPath(folder.file("没有")), PathKind::missing);
}

// Names made from titles: whatever a title holds, the file written under
// its storable name is listed by exactly that name and reads back — on
// Windows a ":" would otherwise write into a stream of "a", "CON" would be
// the console and a trailing dot would vanish. A plain name stays itself.
TEST(PlatformFiles, AStorableNameIsTheNameTheFileGets) {
    EXPECT_EQ(storableName("七窍玲珑心.txt"), "七窍玲珑心.txt");
    EXPECT_EQ(storableName("a.b c.epub"), "a.b c.epub");
    const char* titles[] = {"a:b.txt", "问答?.txt",  "x*y|z.rar", "<引号\\>\".txt", "末尾.",    "末尾 ",      "CON",
                            "con.txt", "Nul.tar.gz", "COM1.txt",  "lpt9",           "COM0.txt", "CONSOLE.txt"};
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        const Folder folder;
        const std::string name = storableName(title);
        ASSERT_TRUE(writeFile(folder.file(name), "text")) << name;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{name});
        EXPECT_EQ(readWhole(folder.file(name)), "text");
    }
}

TEST(PlatformFiles, ALinkIsRefusedWhereFollowingIsNot) {
    const Folder folder;
    const std::string outside = folder.file("outside.txt");
    ASSERT_TRUE(writeFile(outside, "keep"));
    if (!makeLink(outside, folder.file("link.txt"))) GTEST_SKIP() << "this system makes no symbolic links here";
    EXPECT_EQ(kindOfPath(folder.file("link.txt")), PathKind::link);
    errno = 0;
    EXPECT_LT(openFile(folder.file("link.txt"), forWriting | createIfMissing | noFollow), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_LT(openFile(folder.file("link.txt"), forReading | noFollow), 0);
    // A link where a temporary would go, and one where a free name is
    // tried: neither is opened, and the file it points at stays as it was.
    const int dir = openFolder(folder.path);
    ASSERT_GE(dir, 0);
    files::FreeNames names;
    const files::CreatedFile made = names.create(dir, "link.txt");
    ASSERT_GE(made.fd, 0);
    EXPECT_EQ(made.name, "link(1).txt");
    closeFile(made.fd);
    closeFile(dir);
    EXPECT_EQ(readWhole(outside), "keep");
    // Followed where following is allowed.
    EXPECT_EQ(readWhole(folder.file("link.txt")), "keep");
}

TEST(PlatformFiles, FreeNamesPassOverWhatIsThere) {
    const Folder folder;
    ASSERT_TRUE(writeFile(folder.file("书.txt"), "original"));
    ASSERT_TRUE(writeFile(folder.file("书(2).txt"), "taken"));
    ASSERT_EQ(makeFolder(folder.file(".profile"), false), 0);
    const int dir = openFolder(folder.path);
    ASSERT_GE(dir, 0);
    files::FreeNames names;
    const struct {
        const char* leaf;
        const char* created;
    } cases[] = {{"书.txt", "书(1).txt"}, {"书.txt", "书(3).txt"}, {".profile", ".profile(1)"}, {"新.txt", "新.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const files::CreatedFile made = names.create(dir, c.leaf);
        ASSERT_GE(made.fd, 0) << made.error;
        EXPECT_EQ(made.name, c.created);
        EXPECT_TRUE(writeAll(made.fd, c.created, 3));
        closeFile(made.fd);
    }
    errno = 0;
    EXPECT_LT(openFileIn(dir, "书.txt", forWriting | createNew), 0);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(removeFileIn(dir, "新.txt"), 0);
    closeFile(dir);
    EXPECT_EQ(readWhole(folder.file("书.txt")), "original");
    EXPECT_EQ(readWhole(folder.file("书(2).txt")), "taken");
    EXPECT_EQ(kindOfPath(folder.file("新.txt")), PathKind::missing);
}

TEST(PlatformFiles, RenameReplacesAndTemporariesAreNew) {
    const Folder folder;
    ASSERT_TRUE(writeFile(folder.file("设置.conf"), "old"));
    std::string temporary = folder.file(".设置.conf.XXXXXX");
    const int fd = createTemporaryFile(temporary);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(temporary.ends_with("XXXXXX"));
    EXPECT_TRUE(makeUsuallyReadable(fd));
    ASSERT_TRUE(writeAll(fd, "new", 3));
    ASSERT_EQ(closeFile(fd), 0);
    ASSERT_EQ(renameReplacing(temporary, folder.file("设置.conf")), 0);
    EXPECT_EQ(readWhole(folder.file("设置.conf")), "new");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"设置.conf"});
}

TEST(PlatformFiles, ReadAtKeepsThePositionAndSizesAreSeen) {
    const Folder folder;
    ASSERT_TRUE(writeFile(folder.file("a.bin"), "0123456789"));
    const int fd = openFile(folder.file("a.bin"), forReading | forWriting);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(isRegularFile(fd));
    EXPECT_EQ(sizeOfFile(fd), 10);
    char two[2] = {};
    ASSERT_EQ(readSome(fd, two, 2), 2);
    char four[4] = {};
    ASSERT_EQ(readAt(fd, 6, four, 4), 4);
    EXPECT_EQ(std::string(four, 4), "6789");
    EXPECT_EQ(readAt(fd, 10, four, 4), 0);
    ASSERT_EQ(readSome(fd, two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "23");  // where the first read left off
    EXPECT_EQ(seekToEnd(fd), 10);
    ASSERT_TRUE(writeAll(fd, "ab", 2));
    EXPECT_EQ(sizeOfFile(fd), 12);
    ASSERT_TRUE(emptyFile(fd));
    EXPECT_EQ(sizeOfFile(fd), 0);
    closeFile(fd);
    const int folderFd = openFolder(folder.path);
    ASSERT_GE(folderFd, 0);
    EXPECT_FALSE(isRegularFile(folderFd));
    closeFile(folderFd);
}

TEST(PlatformFiles, LocksBelongToTheOpenedFile) {
    const Folder folder;
    ASSERT_TRUE(writeFile(folder.file("书.txt"), "text"));
    const struct {
        bool heldExclusive, askedExclusive, taken;
    } cases[] = {{true, true, false}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.heldExclusive) + std::to_string(c.askedExclusive));
        const int holder = openFile(folder.file("书.txt"), forReading);
        const int asker = openFile(folder.file("书.txt"), forReading);
        ASSERT_GE(holder, 0);
        ASSERT_GE(asker, 0);
        ASSERT_TRUE(tryLock(holder, c.heldExclusive));
        EXPECT_EQ(tryLock(asker, c.askedExclusive), c.taken);
        // A duplicate keeps the lock when the first descriptor goes.
        const int copy = duplicateFile(holder);
        ASSERT_GE(copy, 0);
        closeFile(holder);
        EXPECT_EQ(tryLock(asker, true), false);
        closeFile(copy);
        closeFile(asker);
        const int after = openFile(folder.file("书.txt"), forReading);
        EXPECT_TRUE(tryLock(after, true));
        // A locked file is still read by other opens: the lock is advice.
        EXPECT_EQ(readWhole(folder.file("书.txt")), "text");
        closeFile(after);
    }
}

TEST(PlatformFiles, StillNamedByTellsAReplacedFile) {
    const Folder folder;
    ASSERT_TRUE(writeFile(folder.file("a.txt"), "first"));
    const int fd = openFile(folder.file("a.txt"), forReading);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(stillNamedBy(fd, folder.file("a.txt")));
    ASSERT_TRUE(writeFile(folder.file("b.txt"), "second"));
    if (renameReplacing(folder.file("b.txt"), folder.file("a.txt")) != 0) {
        closeFile(fd);
        GTEST_SKIP() << "this system keeps the name of an open file: it cannot be replaced meanwhile";
    }
    EXPECT_FALSE(stillNamedBy(fd, folder.file("a.txt")));
    closeFile(fd);
}

// What a thread hands to atThreadExit is released when it ends, the last
// first, and only then.
TEST(PlatformSystem, AThreadsReleasesRunWhenItEnds) {
    std::vector<int> released;
    std::thread worker([&released] {
        static std::vector<int>* into = nullptr;
        into = &released;
        for (int i : {1, 2, 3})
            atThreadExit([](void* n) { into->push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(n))); },
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
        EXPECT_TRUE(released.empty());
    });
    worker.join();
    EXPECT_EQ(released, (std::vector<int>{3, 2, 1}));
}

TEST(PlatformSystem, ProgramPlacesAndTime) {
    EXPECT_EQ(kindOfPath(executablePath()), PathKind::regular);
    EXPECT_TRUE(isRunnableFile(executablePath()));
    EXPECT_FALSE(configFolder().empty());
    EXPECT_TRUE(defaultDownloadFolder().ends_with("全本小说下载目录"));
    const std::time_t when = 1602676800;  // 2020-10-14 12:00:00 UTC
    const std::tm utc = utcTime(when);
    EXPECT_EQ(utc.tm_year, 120);
    EXPECT_EQ(utc.tm_mon, 9);
    EXPECT_EQ(utc.tm_mday, 14);
    EXPECT_EQ(utc.tm_hour, 12);
    EXPECT_EQ(timeFromUtc(utc), when);
    const std::int64_t a = uptimeMilliseconds();
    EXPECT_GE(uptimeMilliseconds(), a);
}

}  // namespace
}  // namespace kestrune::platform
