// UTF-8 <-> UTF-16 and Windows errors as errno values, for the Windows
// bodies of the platform layer.
#pragma once

#include <windows.h>

#include <string>

namespace kestrune::platform::windows {

std::wstring wide(const std::string& utf8);
std::string utf8(const wchar_t* text, int length = -1);
inline std::string utf8(const std::wstring& text) { return utf8(text.c_str(), static_cast<int>(text.size())); }
// The POSIX errno value for a Windows error code.
int errnoOf(DWORD error);
// Sets errno from GetLastError(); returns -1 for the caller to pass on.
int failWithLastError();

}  // namespace kestrune::platform::windows
