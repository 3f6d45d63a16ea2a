/*
 * Tests replaceFile, which swaps a file's contents whole and returns a false value on success and
 * a true one on failure, and FolderLock, which guards a folder through a lock file inside it. Each
 * test works in TemporaryDirectory folders and reads results back with contentsOf. dir.entries()
 * shows that no temporary is left beside the target. The last test forks writers that each take
 * the lock, then read and rewrite one shared file, so the file's final lines show whether any
 * update was lost.
 */
#include "files/replace_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temporary_directory.h"

namespace kestrune::files {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ReplaceFile, WritesWholeAndLeavesNoTemporary) {
    TemporaryDirectory dir;
    const std::string path = dir.file("roots.toml");
    ASSERT_FALSE(replaceFile(path, "a = 1\n"));
    ASSERT_FALSE(replaceFile(path, "b = 2\n"));
    EXPECT_EQ(contentsOf(path), "b = 2\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"roots.toml"});
    // The replacement keeps owner write permission, so it stays writable after the swap.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

// The old writer used NAME.part: a link planted there sent the new contents
// to the file it points at, outside the folder.
TEST(ReplaceFile, NeverWritesThroughALinkPlantedBesideIt) {
    TemporaryDirectory dir;
    TemporaryDirectory outside;
    const std::string victim = outside.file("victim");
    std::ofstream(victim) << "precious";
    for (const char* planted : {"roots.toml.part", "roots.toml.new", ".roots.toml.XXXXXX"})
        fs::create_symlink(victim, dir.path / planted);
    // Links sit at three likely temporary names, yet the write must still succeed and leave the
    // linked file untouched.
    ASSERT_FALSE(replaceFile(dir.file("roots.toml"), "a = 1\n"));
    EXPECT_EQ(contentsOf(victim), "precious");
    EXPECT_EQ(contentsOf(dir.file("roots.toml")), "a = 1\n");
}

TEST(ReplaceFile, AFailureLeavesTheOldFile) {
    TemporaryDirectory dir;
    const std::string path = dir.file("download.conf");
    ASSERT_FALSE(replaceFile(path, "old"));
    // A folder at the target's name cannot be renamed over.
    const std::string folder = dir.file("taken");
    fs::create_directory(folder);
    // A folder at the target and a missing parent folder both fail.
    EXPECT_TRUE(replaceFile(folder, "new"));
    EXPECT_TRUE(replaceFile(dir.file("missing/x"), "new"));
    EXPECT_EQ(contentsOf(path), "old");
    // Only download.conf and the folder remain, so neither failure left a temporary behind.
    EXPECT_EQ(dir.entries().size(), 2u);
}

TEST(FolderLock, RefusesALinkAtTheLockName) {
    TemporaryDirectory dir;
    TemporaryDirectory outside;
    fs::create_symlink(outside.file("elsewhere"), dir.path / std::string(kLockFileName));
    std::error_code error;
    // The link's target does not exist, and acquire must refuse it rather than create the file
    // through it.
    EXPECT_FALSE(FolderLock::acquire(dir.path.string(), &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(fs::exists(outside.file("elsewhere")));
}

// Twenty processes each add their line to one file under the lock: with the
// lock held over read, change and write, none is lost.
TEST(FolderLock, SerialisesReadModifyWriteAcrossProcesses) {
    TemporaryDirectory dir;
    const std::string path = dir.file("counter");
    ASSERT_FALSE(replaceFile(path, ""));
    constexpr int kWriters = 20;
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto lock = FolderLock::acquire(dir.path.string());
            // Exit code 3 means no lock and 4 means a failed write; the parent accepts only 0.
            if (!lock) ::_exit(3);
            // The pause between the read and the write lets unlocked writers overlap, so a lost
            // line would show.
            const std::string before = contentsOf(path);
            ::usleep(2000);
            ::_exit(replaceFile(path, before + std::to_string(i) + "\n") ? 4 : 0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream lines(contentsOf(path));
    std::vector<bool> seen(kWriters);
    int count = 0;
    // Each line holds one writer's index, and seen.at throws on an index outside 0 to 19; 20 lines
    // with every index seen means none was lost or doubled.
    for (std::string line; std::getline(lines, line); ++count) seen.at(std::stoul(line)) = true;
    EXPECT_EQ(count, kWriters);
    for (int i = 0; i < kWriters; ++i) EXPECT_TRUE(seen[i]) << i;
}

}  // namespace
}  // namespace kestrune::files
