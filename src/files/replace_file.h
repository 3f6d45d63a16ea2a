// Settings and records written whole, never half, never through a link.
//
// replaceFile writes a file's new contents into a temporary of its own in the
// same folder — created new and exclusive, so a name planted there
// beforehand, a symbolic link included, is never opened — and renames it over
// the file. A reader sees the old contents or the new, nothing between; a
// failure leaves the old file as it was and no temporary behind.
//
// FolderLock serialises read-modify-write cycles of one folder's settings
// between processes: an exclusive lock on the folder's lock file
// (".kestrune.lock"), held while the object lives. Two `sites set-root` calls
// at once then each read what the other wrote, and the last rename wins
// whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrune::files {

// Writes contents to path (a native path) by a fresh temporary and rename.
// The file gets mode 0644 less the umask's bits (0600 with privateFile).
// An empty error_code on success.
enum class Visibility { usual, privateFile };
std::error_code replaceFile(const std::string& path, std::string_view contents,
                            Visibility visibility = Visibility::usual);

class FolderLock {
public:
    // Waits for the lock of folder (which must exist); the reason when the
    // lock file cannot be opened (a link planted at its name is refused).
    static std::optional<FolderLock> acquire(const std::string& folder, std::error_code* error = nullptr);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The name of the lock file inside a folder.
inline constexpr std::string_view kLockFileName = ".kestrune.lock";

}  // namespace kestrune::files
