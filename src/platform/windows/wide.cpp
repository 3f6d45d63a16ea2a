/*
 * Converts between UTF-8 and UTF-16 for Win32 calls, and turns Win32 error codes into errno
 * values. Both conversions size the output in a first call and fill it in a second, returning an
 * empty string on empty input or failure. failWithLastError joins GetLastError and errnoOf for the
 * file, socket-free system and other platform bodies.
 */
#include "wide.h"

#include <cerrno>

namespace kestrune::platform::windows {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // A failed sizing call gives 0 and an empty result rather than a string of negative size.
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text, int length) {
    if (text == nullptr || length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    // A count of 0 or less means the conversion failed, and an empty string is returned.
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    // A length of -1 counts the terminating NUL.
    if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        // Lock conflicts map to EWOULDBLOCK, the code of a lock attempt that would have to wait.
        case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_DIRECTORY: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        // Every code not listed becomes EIO.
        default: return EIO;
    }
}

int failWithLastError() {
    errno = errnoOf(GetLastError());
    return -1;
}

}  // namespace kestrune::platform::windows
