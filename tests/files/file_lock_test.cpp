// The locks belong to an opened file, not to the process: two opens of one
// file in this process exclude each other as two programs would (a download
// window and a second one, or the book step and a download, in one process).
#include "files/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temporary_directory.h"

namespace kestrune::files {
namespace {

int openFile(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }

TEST(FileLock, TwoOpensOfOneFileExcludeEachOther) {
    const testing::TemporaryDirectory dir("kestrune-file-lock");
    const std::string path = (dir.path / "book.txt").string();
    std::ofstream(path) << "text";
    struct Case {
        const char* name;
        LockKind held, asked;
        bool taken;
    };
    const Case cases[] = {
        {"a writer, then a writer", LockKind::exclusive, LockKind::exclusive, false},
        {"a writer, then a reader", LockKind::exclusive, LockKind::shared, false},
        {"a reader, then a writer", LockKind::shared, LockKind::exclusive, false},
        {"a reader, then a reader", LockKind::shared, LockKind::shared, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int first = openFile(path), second = openFile(path);
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        ASSERT_TRUE(tryLockFile(first, c.held));
        EXPECT_EQ(tryLockFile(second, c.asked), c.taken);
        // A duplicate of the holder's descriptor keeps the lock when the
        // holder's own goes; the last one closed lets it go.
        const int duplicate = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
        ::close(first);
        if (!c.taken) {
            EXPECT_FALSE(tryLockFile(second, c.asked));
        }
        ::close(duplicate);
        EXPECT_TRUE(tryLockFile(second, c.asked));
        ::close(second);
    }
}

TEST(FileLock, AFileRemovedOrReplacedIsNoLongerNamedByItsPath) {
    const testing::TemporaryDirectory dir("kestrune-file-lock");
    const std::string path = (dir.path / "book.rar").string();
    std::ofstream(path) << "archive";
    const int fd = openFile(path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(stillNamedBy(fd, path));
    std::filesystem::remove(path);
    EXPECT_FALSE(stillNamedBy(fd, path));
    std::ofstream(path) << "another";
    EXPECT_FALSE(stillNamedBy(fd, path));
    ::close(fd);
}

}  // namespace
}  // namespace kestrune::files
