/*
 * Gives the platform layer's file operations on Windows while keeping the POSIX shape its callers
 * expect. Files and folders are opened with CreateFileW, and adopt wraps each handle in a C
 * runtime descriptor, so callers hold plain ints. Each later operation turns the descriptor back
 * into a HANDLE through handleOf and calls Win32 directly, so the descriptor's own mode flag never
 * limits reads or writes. Failures set errno, mostly through errnoOf and failWithLastError, and
 * return -1 or false. Folder-relative calls rebuild a full path from the folder descriptor's final
 * path and one checked name, and locks sit on a single far-off byte so they stay advisory.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <random>
#include <string_view>

#include "wide.h"

namespace kestrune::platform {

using windows::errnoOf;
using windows::failWithLastError;
using windows::utf8;
using windows::wide;

namespace {

// _get_osfhandle gives -1 for a descriptor that is not open, and that becomes INVALID_HANDLE_VALUE
// so callers test one sentinel. seekToEnd, rewind and others pass the result straight to Win32,
// which then fails and sets the last error.
HANDLE handleOf(int fd) {
    const intptr_t h = _get_osfhandle(fd);
    return h == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

// The C runtime's descriptor over a handle; the handle is closed with it.
int adopt(HANDLE h, unsigned mode) {
    // The runtime flag is write-only only when writing without reading. Every other mode is
    // registered as read-only, including a mode with neither flag, which matches the GENERIC_READ
    // that openFile adds in those cases.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                   (mode & forWriting) && !(mode & forReading) ? _O_WRONLY : _O_RDONLY);
    // Ownership of the handle passes to the descriptor only on success. On failure the handle is
    // closed here so it does not outlive the call, and the error is reported as the runtime's
    // descriptor table being full.
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

bool information(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(h, &info) != 0; }

// Locks are taken on one byte far past any file's end: Windows locks are
// mandatory for the bytes they cover, and this program's locks are advice
// between its own processes (as flock is), never a bar to reading the file.
OVERLAPPED lockPlace() {
    OVERLAPPED place{};
    // The byte sits at offset 0x7FFFFFFFFFFFFFFE (low word 0xFFFFFFFE, high word 0x7FFFFFFF), one
    // below the largest signed 64-bit position, so no real file reaches it.
    place.Offset = 0xFFFFFFFE;
    place.OffsetHigh = 0x7FFFFFFF;
    return place;
}

// A single name: no separator, and no ":" (that would name a stream of
// another file).
bool singleName(const std::string& leaf) {
    // Empty names, "." and ".." are refused as well, so "a/b", "..", "x:y" and "" all fail while
    // "book.txt" passes.
    return !leaf.empty() && leaf.find_first_of("/\\:") == std::string::npos && leaf != "." && leaf != "..";
}

// Returns an empty string both for a descriptor that is not open and for a failed query; inFolder
// reports either case as EBADF.
std::string folderPathOf(int folder) {
    const HANDLE h = handleOf(folder);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small, the call returns the size it needs counting the
        // terminating NUL; otherwise it returns the length written without it. So n below the
        // buffer size means the path fit, and anything else grows the buffer to n + 1 and asks
        // again.
        const DWORD n =
            GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n + 1);
    }
    return utf8(path);
}

std::string inFolder(int folder, const std::string& leaf) {
    if (!singleName(leaf)) {
        errno = EINVAL;
        return {};
    }
    const std::string base = folderPathOf(folder);
    if (base.empty()) {
        errno = EBADF;
        return {};
    }
    // A separator is added unless the folder path already ends in one, as a drive root does, so
    // the leaf never follows a doubled backslash.
    return base + (base.ends_with('\\') ? "" : "\\") + leaf;
}

}  // namespace

// Turns any name into one Windows will store as given. Characters it forbids become '_', trailing
// dots and spaces (which it would drop) become '_', and device names get a leading '_'. For
// example, "a?b. " becomes "a_b__" and "con.tar.gz" becomes "_con.tar.gz".
std::string storableName(std::string name) {
    for (char& c : name)
        if (std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    for (std::size_t end = name.size(); end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '); --end)
        name[end - 1] = '_';
    // CON, CON.txt, con.tar.gz: the device, whatever follows the first dot.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // COM and LPT count only with a single digit from 1 to 9, so "COM0" and "COM10" are left as
    // they are.
    const bool numbered =
        stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
    if (numbered || stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") name.insert(0, 1, '_');
    return name;
}

int openFile(const std::string& path, unsigned mode) {
    // The wide conversion would stop at an embedded NUL and open a shorter name. Such a path is
    // therefore refused before any call, as an empty one is.
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    DWORD access = 0;
    // Read access is asked for whenever reading is wanted or writing is not, so a mode with no
    // access flag still opens for reading.
    if (mode & forReading || !(mode & forWriting)) access |= GENERIC_READ;
    if (mode & forWriting) access |= GENERIC_WRITE;
    // createNew takes precedence over createIfMissing. CREATE_NEW fails on an existing name, which
    // errnoOf reports as EEXIST, and that is what createTemporaryFile retries on.
    const DWORD disposition = (mode & createNew) ? CREATE_NEW : (mode & createIfMissing) ? OPEN_ALWAYS : OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // The reparse point itself is opened, so that it can be refused.
    if (mode & (noFollow | createNew)) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // The three share modes let other handles read, write, delete or rename the file while it is
    // open, close to POSIX behaviour.
    const HANDLE h = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failWithLastError();
    if (mode & noFollow) {
        BY_HANDLE_FILE_INFORMATION info{};
        // Only a handle whose attributes mark a reparse point is refused. It is closed here before
        // adopt, and ELOOP is reported, as a POSIX open without following links gives.
        if (information(h, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(h);
            errno = ELOOP;
            return -1;
        }
    }
    return adopt(h, mode);
}

int openFileIn(int folder, const std::string& leaf, unsigned mode) {
    const std::string path = inFolder(folder, leaf);
    // An empty path from inFolder means errno has already been set there, to EINVAL or EBADF.
    return path.empty() ? -1 : openFile(path, mode);
}

int openFolder(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory handle at all; without
    // it a folder fails to open.
    const HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failWithLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    // A path that opens but is not a directory, or whose attributes cannot be read, is closed and
    // reported as ENOTDIR.
    if (!information(h, info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        errno = ENOTDIR;
        return -1;
    }
    return adopt(h, forReading);
}

// Closing the descriptor also closes the handle it adopted, so that handle must not be closed
// separately.
int closeFile(int fd) { return _close(fd); }

std::int64_t readSome(int fd, void* buffer, std::size_t size) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD got = 0;
    // The count is capped at INT_MAX so the DWORD cast cannot wrap and the result fits the return
    // type. A 3 GiB request reads at most 2147483647 bytes, and callers get a short count, as
    // read() can give.
    if (!ReadFile(h, buffer, static_cast<DWORD>(std::min<std::size_t>(size, INT_MAX)), &got, nullptr)) {
        const DWORD error = GetLastError();
        // A closed pipe writer and end of file both read as 0, the POSIX end-of-input result,
        // rather than as an error.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
        errno = errnoOf(error);
        return -1;
    }
    return got;
}

std::int64_t writeSome(int fd, const void* data, std::size_t size) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD put = 0;
    // The same INT_MAX cap applies as in readSome. The count actually written is returned, and it
    // can be less than size.
    if (!WriteFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, INT_MAX)), &put, nullptr))
        return failWithLastError();
    return put;
}

std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // A read at an offset moves a synchronous handle's position: it is put
    // back, as pread leaves it.
    LARGE_INTEGER position{};
    // A zero move from FILE_CURRENT reads the position without changing it.
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT)) return failWithLastError();
    OVERLAPPED at{};
    // The 64-bit offset is split into its halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const BOOL ok = ReadFile(h, buffer, static_cast<DWORD>(std::min<std::size_t>(size, INT_MAX)), &got, &at);
    // The error is taken before the position is restored, since SetFilePointerEx would otherwise
    // replace the last error.
    const DWORD error = ok ? 0 : GetLastError();
    SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    if (!ok) {
        // A read starting at or past the end fails with ERROR_HANDLE_EOF on a synchronous handle;
        // it is reported as 0 bytes, as pread gives.
        if (error == ERROR_HANDLE_EOF) return 0;
        errno = errnoOf(error);
        return -1;
    }
    return got;
}

std::int64_t seekToEnd(int fd) {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(handleOf(fd), LARGE_INTEGER{}, &end, FILE_END)) return failWithLastError();
    return end.QuadPart;
}

bool rewind(int fd) {
    if (SetFilePointerEx(handleOf(fd), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return true;
    failWithLastError();
    return false;
}

bool emptyFile(int fd) {
    // The position must be at 0 first, since SetEndOfFile cuts the file at the current position.
    if (!rewind(fd)) return false;
    if (SetEndOfFile(handleOf(fd))) return true;
    failWithLastError();
    return false;
}

int duplicateFile(int fd) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handleOf(fd), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return failWithLastError();
    // The copy is not inheritable and keeps the original's access. Registering it as read-only
    // does not limit writeSome, which uses the handle itself.
    return adopt(copy, forReading);
}

PathKind kindOfPath(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing file or folder is an answer rather than a failure, so errno is left untouched.
        // Only other errors set it, together with PathKind::unknown.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathKind::missing;
        errno = errnoOf(error);
        return PathKind::unknown;
    }
    // Reparse points are tested first, so a link or junction to a folder reads as a link, not a
    // folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
    return PathKind::regular;
}

bool isRegularFile(int fd) {
    const HANDLE h = handleOf(fd);
    BY_HANDLE_FILE_INFORMATION info{};
    // FILE_TYPE_DISK rules out pipes, consoles and character devices; directories and reparse
    // points are then ruled out by their attributes.
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && information(h, info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

std::int64_t sizeOfFile(int fd) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(fd), &size)) return failWithLastError();
    return size.QuadPart;
}

bool folderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Tells whether the path still names the very file behind the descriptor, by comparing the volume
// serial number and 64-bit file index of both. The path is opened without following a link, with
// backup semantics so folders work too, and with attribute rights only. A missing name, a
// different file, a link in its place or any failed query all give false.
bool stillNamedBy(int fd, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!information(handleOf(fd), opened)) return false;
    const HANDLE named =
        CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION there{};
    const bool same = information(named, there) && there.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
                      there.nFileIndexHigh == opened.nFileIndexHigh && there.nFileIndexLow == opened.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool tryLock(int fd, bool exclusive) {
    OVERLAPPED place = lockPlace();
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handleOf(fd), flags, 0, 1, 0, &place)) return true;
    const DWORD error = GetLastError();
    // Only contention reads as false: a lock held elsewhere fails with ERROR_LOCK_VIOLATION or
    // ERROR_IO_PENDING, and any other error is returned as true.
    return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
}

bool lockExclusive(int fd) {
    OVERLAPPED place = lockPlace();
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until every other holder has let go of the
    // byte.
    if (LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place)) return true;
    failWithLastError();
    return false;
}

int removeFile(const std::string& path) { return DeleteFileW(wide(path).c_str()) ? 0 : failWithLastError(); }

int removeFileIn(int folder, const std::string& leaf) {
    const std::string path = inFolder(folder, leaf);
    return path.empty() ? -1 : removeFile(path);
}

int renameReplacing(const std::string& from, const std::string& to) {
    // MOVEFILE_REPLACE_EXISTING lets an existing target be replaced in one step.
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : failWithLastError();
}

int makeFolder(const std::string& path, bool) {
    // The user's own folders are private to the user by their inherited rights.
    return CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : failWithLastError();
}

// Overwrites the last six characters of pattern, which must be "XXXXXX", with random letters and
// digits, then creates that name exclusively. On return, pattern holds the last name tried.
int createTemporaryFile(std::string& pattern) {
    if (!pattern.ends_with("XXXXXX")) {
        errno = EINVAL;
        return -1;
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i)
            pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
        const int fd = openFile(pattern, forWriting | createNew);
        // Only a name that already exists leads to another try; success or any other error ends
        // the loop. After 100 taken names, EEXIST is reported.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool makeUsuallyReadable(int) { return true; }

// ENOSPC comes from a full disk and EFBIG from a file over its size limit, both through errnoOf's
// mapping.
bool isNoRoom(int error) { return error == ENOSPC || error == EFBIG; }

}  // namespace kestrune::platform
