/*
 * Writes a file whole by way of a fresh temporary in the target's folder that is then renamed over
 * the target, and provides the inter-process lock that brackets a read-modify-write cycle.
 * replaceFile creates the temporary, sets its mode, writes, closes and renames it. It keeps the
 * first error it meets, and on any failure after the temporary exists it removes it. FolderLock
 * owns one descriptor on the lock file and holds the lock through it; moves hand the descriptor
 * over and leave -1 behind.
 */
#include "files/replace_file.h"

#include "platform/files.h"

#include <cerrno>
#include <utility>

namespace kestrune::files {

namespace {

// Reads errno, so it must be called straight after the failing call, before any other call can
// overwrite it.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Examples: "a/b.toml" gives "a", "/b.toml" gives "/", "b.toml" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::error_code replaceFile(const std::string& path, std::string_view contents, Visibility visibility) {
    const std::size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dot name keeps the temporary out of a folder listing's *.toml.
    std::string temporary = folderOf(path) + "/." + leaf + ".XXXXXX";
    const int fd = platform::createTemporaryFile(temporary);
    if (fd < 0) return lastError();
    // Once error is set, the later steps are skipped, except for the close, which always runs so
    // the descriptor is never left open.
    std::error_code error;
    // A settings file is as readable as any the user writes.
    if (visibility == Visibility::usual && !platform::makeUsuallyReadable(fd)) error = lastError();
    if (!error && !platform::writeAll(fd, contents.data(), contents.size())) error = lastError();
    // A close failure is reported only when no earlier step failed; the earlier cause is the more
    // useful one.
    if (platform::closeFile(fd) != 0 && !error) error = lastError();
    if (!error && platform::renameReplacing(temporary, path) != 0) error = lastError();
    // On success the rename has already moved the temporary away, so only a failed run leaves one
    // to remove.
    if (error) platform::removeFile(temporary);
    return error;
}

std::optional<FolderLock> FolderLock::acquire(const std::string& folder, std::error_code* error) {
    const std::string path = folder + "/" + std::string(kLockFileName);
    const int fd = platform::openFile(
        path, platform::forReading | platform::forWriting | platform::createIfMissing | platform::noFollow);
    if (fd < 0) {
        if (error != nullptr) *error = lastError();
        return std::nullopt;
    }
    // Something other than a regular file at the name, such as a folder, is refused with
    // invalid_argument.
    if (!platform::isRegularFile(fd)) {
        if (error != nullptr) *error = std::make_error_code(std::errc::invalid_argument);
        platform::closeFile(fd);
        return std::nullopt;
    }
    if (!platform::lockExclusive(fd)) {
        if (error != nullptr) *error = lastError();
        platform::closeFile(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

// -1 marks the moved-from object, so its destructor closes nothing and does not drop the lock.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closing the descriptor this object already holds drops its lock before it takes over the
// other's.
FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) platform::closeFile(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    // Closing the descriptor drops the lock.
    if (fd_ >= 0) platform::closeFile(fd_);
}

}  // namespace kestrune::files
