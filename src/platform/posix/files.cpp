/*
 * Implements platform/files.h on POSIX descriptors, each call a thin wrapper that keeps the
 * system's -1 and errno. Opens pass through openFlags, which maps the OpenMode bits to open(2)
 * flags, and then through blocking, which clears O_NONBLOCK again, so an open never waits on a
 * FIFO yet later reads and writes block. Reads and writes retry on EINTR, and locks are flock
 * locks, held by the open file rather than the process.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune::platform {

namespace {

// O_CLOEXEC keeps descriptors out of children, O_NOCTTY keeps a terminal from becoming the
// controlling one, and O_NONBLOCK stops the open itself from waiting; with neither reading nor
// writing asked, the open is read-only.
int openFlags(unsigned mode) {
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if ((mode & forReading) && (mode & forWriting)) {
        flags |= O_RDWR;
    } else if (mode & forWriting) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (mode & (createIfMissing | createNew)) flags |= O_CREAT;
    // createNew implies following no link, so a link at the name is refused too.
    if (mode & createNew) flags |= O_EXCL | O_NOFOLLOW;
    if (mode & noFollow) flags |= O_NOFOLLOW;
    return flags;
}

// The open never waited for a pipe; reads and writes of the file block as
// they do on a file.
int blocking(int fd) {
    // On a failed open the -1 passes through and fcntl is not called, so errno is still the
    // open's.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::string storableName(std::string name) { return name; }

int openFile(const std::string& path, unsigned mode) { return blocking(::open(path.c_str(), openFlags(mode), 0666)); }

int openFileIn(int folder, const std::string& leaf, unsigned mode) {
    return blocking(::openat(folder, leaf.c_str(), openFlags(mode), 0666));
}

int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int closeFile(int fd) { return ::close(fd); }

std::int64_t readSome(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::int64_t writeSome(int fd, const void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::write(fd, data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::int64_t seekToEnd(int fd) { return ::lseek(fd, 0, SEEK_END); }

bool rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

bool emptyFile(int fd) { return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; }

int duplicateFile(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

PathKind kindOfPath(const std::string& path) {
    struct stat status {};
    // ENOTDIR also means missing, since a non-folder inside the path leaves nothing at it; other
    // failures, such as EACCES, are unknown.
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::unknown;
    if (S_ISREG(status.st_mode)) return PathKind::regular;
    if (S_ISLNK(status.st_mode)) return PathKind::link;
    if (S_ISDIR(status.st_mode)) return PathKind::folder;
    return PathKind::other;
}

bool isRegularFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

std::int64_t sizeOfFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

bool folderExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Device and inode together identify a file; lstat makes a link put at path compare as the link
// itself, so the answer is then false.
bool stillNamedBy(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Only EWOULDBLOCK means a conflicting holder; any other error counts as locked, and EINTR
// retries.
bool tryLock(int fd, bool exclusive) {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (::flock(fd, operation) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return true;
    }
    return true;
}

bool lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int removeFile(const std::string& path) { return ::unlink(path.c_str()); }

int removeFileIn(int folder, const std::string& leaf) { return ::unlinkat(folder, leaf.c_str(), 0); }

int renameReplacing(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }

int makeFolder(const std::string& path, bool privateFolder) {
    return ::mkdir(path.c_str(), privateFolder ? 0700 : 0755);
}

int createTemporaryFile(std::string& pattern) { return ::mkostemp(pattern.data(), O_CLOEXEC); }

bool makeUsuallyReadable(int fd) {
    // mkstemp makes 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can only be read by setting it, hence the 0 and the restore; with umask 022, 0644 &
    // ~022 stays 0644.
    return ::fchmod(fd, 0644 & ~mask) == 0;
}

bool isNoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace kestrune::platform
