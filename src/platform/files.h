// What the program asks of the file system, in one place: a POSIX body
// (posix/files.cpp) and a Windows body (windows/files.cpp), chosen by the
// build. Paths are UTF-8 here whatever the system; the Windows body hands
// them to the wide ("W") calls as UTF-16, so a Chinese title never passes
// through the ANSI code page.
//
// Open files are small integer descriptors on both systems (on Windows the C
// runtime's, over a handle opened by CreateFileW), so the callers keep one
// kind of value. Every call that fails returns -1 (or false) and leaves the
// reason in errno, in POSIX terms on both systems (a Windows error is
// translated: ERROR_FILE_EXISTS is EEXIST, ERROR_DISK_FULL is ENOSPC, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrune::platform {

// A path from UTF-8 and back, the same on both systems (on Windows a path
// made from a std::string, or path::string(), goes through the ANSI code
// page instead).
inline std::filesystem::path pathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// How openFile opens. Every descriptor is closed in a child process, and no
// open waits for a pipe's other end or a device.
enum OpenMode : unsigned {
    forReading = 1U << 0,
    forWriting = 1U << 1,  // write only
    createIfMissing = 1U << 2,
    createNew = 1U << 3,  // refused (EEXIST) when anything at all is there, a link included
    // A symbolic link at the name is refused (ELOOP) instead of followed; on
    // Windows any reparse point (symbolic link, junction, mount point) is.
    noFollow = 1U << 4,
};

// A single name as this system's file system stores it, for names made from
// outside text (a title, an archive entry). On Windows the characters its
// file names cannot hold (\ : * ? " < > |) become "_" — ":" would otherwise
// write into a hidden stream of another file — and so does a dot or space at
// the end (Windows drops them); a device name (CON, PRN, AUX, NUL, COM1–9,
// LPT1–9, with any extension) gains a leading "_". Elsewhere the name is
// returned as it is. "/" is left to the callers, which refuse it.
std::string storableName(std::string name);

int openFile(const std::string& path, unsigned mode);
// leaf (a single name) inside the folder held open at folder.
int openFileIn(int folder, const std::string& leaf, unsigned mode);
// A folder held open: where openFileIn and removeFileIn work. Following no
// link at path itself is not asked: the caller names a folder it trusts.
int openFolder(const std::string& path);
int closeFile(int fd);

// As read(2) and write(2): a count, 0 at the end, -1 on an error. An
// interrupted call is tried again here.
std::int64_t readSome(int fd, void* buffer, std::size_t size);
std::int64_t writeSome(int fd, const void* data, std::size_t size);
// Every byte, or false (errno set) with what a short write put there kept.
bool writeAll(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);
// As pread(2): at offset, without moving the file's position.
std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size);
// Moves to the end; the file's size, or -1.
std::int64_t seekToEnd(int fd);
bool rewind(int fd);
// Empties the file and moves to its start.
bool emptyFile(int fd);
// A second descriptor of the same open file (its locks included).
int duplicateFile(int fd);

// What is at path, the name itself (a link is not followed).
enum class PathKind { missing, regular, link, folder, other, unknown };
PathKind kindOfPath(const std::string& path);
bool isRegularFile(int fd);
// The size of the open file, or -1.
std::int64_t sizeOfFile(int fd);
// Whether path names a folder, following links.
bool folderExists(const std::string& path);
// Whether path (not followed when a link) still names the file open at fd.
bool stillNamedBy(int fd, const std::string& path);

// A lock of the open file (not of the process): two opens of one file
// exclude each other. tryLock never waits and is false only when another
// holder has one that excludes it; a file system that cannot lock counts as
// locked. lockExclusive waits.
bool tryLock(int fd, bool exclusive);
bool lockExclusive(int fd);

int removeFile(const std::string& path);
int removeFileIn(int folder, const std::string& leaf);
// Renames from over to: an existing file at to is replaced at once.
int renameReplacing(const std::string& from, const std::string& to);
// One folder (its parent must exist). privateFolder: only the user reads it.
int makeFolder(const std::string& path, bool privateFolder);

// Creates a new file from pattern, whose last six characters "XXXXXX" are
// replaced; nothing that was there is opened. Open for writing.
int createTemporaryFile(std::string& pattern);
// Gives a file made by createTemporaryFile the permissions a file the user
// writes usually has (0644 less the umask); nothing to do on Windows.
bool makeUsuallyReadable(int fd);

// Whether an errno value means there is no room for more: no space left, a
// quota, the limit on a file's size.
bool isNoRoom(int error);

}  // namespace kestrune::platform
