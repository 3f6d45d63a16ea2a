/*
 * Gives process, environment, console and time services on Windows. Child programs start through
 * CreateProcessW with a command line built by commandLine, so each argument reaches the child as
 * given. runAndCapture reads a child's output and errors over two pipes, and handOver waits for a
 * child and then ends this process with its exit code. A stop request flows from the console
 * handler, which records a signal number in stopSignal and sets a manual-reset event, to
 * waitForStopRequest, which waits on that event once prepareForStopRequest has registered the
 * handler. atThreadExit keeps a per-thread list of callbacks run when the thread ends, and several
 * POSIX-only services are empty here.
 */
#include "platform/system.h"

// windows.h before the shell's headers, which need its types.
#include "wide.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune::platform {

using windows::utf8;
using windows::wide;

namespace {

// One argument as CommandLineToArgvW (and the C runtime) reads it back:
// quoted, a quote escaped, backslashes doubled only before a quote.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    // For a\"b, the one backslash before the quote becomes three, giving "a\\\"b". For C:\dir\,
    // the final backslash is doubled to give "C:\dir\\", so it does not escape the closing quote.
    // Backslashes elsewhere stay single.
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line;
    // The program goes first, as the child's argv[0], quoted like every other argument.
    appendQuoted(line, wide(program));
    for (const std::string& a : arguments) {
        line += L' ';
        appendQuoted(line, wide(a));
    }
    return line;
}

void readAll(HANDLE from, std::string& into, std::size_t cap) {
    char buffer[65536];
    DWORD n = 0;
    // Reading ends when ReadFile fails, as it does once every write end of the pipe is closed, or
    // when it returns nothing.
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        // Data past the cap is still read and then dropped, so a child writing more than the cap
        // never blocks on a full pipe. With a cap of 100, 90 bytes kept and 30 read, 10 more are
        // kept.
        const std::size_t room = cap - std::min(cap, into.size());
        into.append(buffer, std::min<std::size_t>(room, n));
    }
}

std::string lastErrorText() {
    // Reads GetLastError, so it must be called right after the failing call, before anything else
    // can change the value.
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string said = n > 0 ? utf8(text, static_cast<int>(n)) : std::string();
    // The buffer was allocated by FormatMessageW and is freed with LocalFree. Trailing line breaks
    // and spaces are then cut, and an unknown code gives "Windows error" with its number.
    if (text != nullptr) LocalFree(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
    return said.empty() ? "Windows error " + std::to_string(error) : said;
}

}  // namespace

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // (260, 520 and so on) until it fits; 0 means failure.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return utf8(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string programFileName(std::string_view name) {
    std::string file(name);
    // The check is case-sensitive, so "tool.EXE" becomes "tool.EXE.exe".
    if (!file.ends_with(".exe")) file += ".exe";
    return file;
}

bool isRunnableFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    // Any existing entry that is not a folder counts; neither its content nor its extension is
    // checked.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> environment(const char* name) {
    const std::wstring key = wide(name);
    // With no buffer, the call returns the size needed including the NUL, or 0 when the variable
    // is not set. The second call returns the length without the NUL, which trims the string.
    const DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), n);
    value.resize(got);
    return utf8(value);
}

std::string configFolder() {
    // APPDATA from the environment wins. The shell's folder is asked for only when APPDATA is
    // unset or empty, and a failure there gives an empty string.
    std::optional<std::string> appData = environment("APPDATA");
    if (!appData || appData->empty()) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path) != S_OK) return {};
        appData = utf8(path);
    }
    return *appData + "\\kestrune";
}

std::string defaultDownloadFolder() {
    // Where the program was first meant to keep books; a PC without a fixed
    // D: keeps them in the user's own folder.
    if (GetDriveTypeW(L"D:\\") == DRIVE_FIXED) return "D:\\全本小说下载目录";
    const std::optional<std::string> profile = environment("USERPROFILE");
    // Without a profile variable the folder is made relative to the current folder, ".".
    return (profile && !profile->empty() ? *profile : std::string(".")) + "\\全本小说下载目录";
}

ChildOutcome runAndCapture(const std::string& program, const std::vector<std::string>& arguments, std::size_t outCap,
                           std::size_t errCap) {
    ChildOutcome outcome;
    // Both pipes are created inheritable so the child can receive their write ends through
    // STARTUPINFOW.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inheritable, 0) || !CreatePipe(&errRead, &errWrite, &inheritable, 0)) {
        outcome.startProblem = lastErrorText();
        for (const HANDLE h : {outRead, outWrite, errRead, errWrite})
            if (h != nullptr) CloseHandle(h);
        return outcome;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The child is given no standard input.
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION child{};
    // No shell: the program is named, and each argument quoted so that the
    // child reads back exactly what was given.
    std::wstring line = commandLine(program, arguments);
    // The program is run from the path given, without a search of PATH. TRUE passes the
    // inheritable write ends, and CREATE_NO_WINDOW keeps a console program from opening a window.
    const BOOL started = CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &child);
    if (!started) outcome.startProblem = lastErrorText();
    // This process's copies of the write ends must be closed now. While one is open, ReadFile on
    // the read end never sees the pipe break, and readAll would wait forever.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started) {
        // Errors are read on a second thread while this one reads output. A child blocked on a
        // full error pipe therefore cannot stall a parent waiting on the output pipe.
        std::thread errReader([&] { readAll(errRead, outcome.err, errCap); });
        readAll(outRead, outcome.out, outCap);
        errReader.join();
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    if (!started) return outcome;
    outcome.started = true;
    // The code starts at 1, so a wait or query that fails reports 1 along with waitProblem.
    DWORD code = 1;
    if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child.hProcess, &code))
        outcome.waitProblem = lastErrorText();
    outcome.exitCode = static_cast<int>(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return outcome;
}

int handOver(const std::string& program, const std::vector<std::string>& arguments) {
    // Windows cannot replace a process: the program runs as a child with this
    // console, and this process ends with its exit code.
    std::wstring line = commandLine(program, {arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // Handles are not inherited and no creation flags are given, so the child shares this console.
    if (!CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child)) {
        errno = windows::errnoOf(GetLastError());
        return -1;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    // Buffered C stdio output is written out before ExitProcess ends this process; on success the
    // function never returns.
    std::fflush(nullptr);
    ExitProcess(code);
}

void ignoreFileSizeLimit() {}

std::optional<std::string> makeTemporaryFolder(std::string_view prefix) {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    // GetTempPathW returns the length without the NUL, or the size it would need when the buffer
    // is too small. So n above MAX_PATH means the path did not fit.
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = utf8(base) + std::string(prefix);
        // Six of 36 lowercase letters and digits follow the prefix. An existing folder leads to
        // another of up to 100 tries, and any other failure gives up.
        for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
        if (CreateDirectoryW(wide(path).c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

void keepFolderPrivate(const std::string&) {}

void keepFilePrivate(const std::string&) {}

void ignoreBrokenPipes() {}

namespace {

HANDLE stopEvent() {
    // Manual-reset and unsignalled at first: once set, it stays set, so every later wait returns
    // at once. The function-local static is created once even when two threads ask for it
    // together.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::atomic<int> stopSignal{0};

BOOL WINAPI onConsoleEvent(DWORD kind) {
    // Ctrl+C gives SIGINT, and every other console event, such as Ctrl+Break or closing the
    // console, gives SIGTERM. The signal is stored before the event is set, so the waiter reads it
    // once woken.
    stopSignal = kind == CTRL_C_EVENT ? SIGINT : SIGTERM;
    SetEvent(stopEvent());
    // Handled: the process ends when the waiting thread has stopped the work.
    return TRUE;
}

}  // namespace

void prepareForStopRequest() {
    // Creates the event before the handler is registered, so the handler never has to create it
    // while running.
    stopEvent();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int waitForStopRequest() {
    WaitForSingleObject(stopEvent(), INFINITE);
    return stopSignal.load();
}

std::shared_ptr<void> useUtf8LocaleOnThisThread() { return nullptr; }

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    // argv is used only when the wide command line cannot be split. Otherwise the arguments come
    // from the wide line converted to UTF-8, not from argv's narrow code page.
    if (wideArgs == nullptr) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(utf8(wideArgs[i]));
    LocalFree(wideArgs);
    return args;
}

void prepareStandardStreams() {
    // Bytes as written: text mode would make every "\n" a "\r\n".
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // UTF-8 bytes written to the console then display as the characters they encode.
    SetConsoleOutputCP(CP_UTF8);
}

std::int64_t uptimeMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

std::tm localTime(std::time_t when) {
    std::tm fields{};
    const __time64_t t = when;
    _localtime64_s(&fields, &t);
    return fields;
}

std::tm utcTime(std::time_t when) {
    std::tm fields{};
    const __time64_t t = when;
    _gmtime64_s(&fields, &t);
    return fields;
}

// _mkgmtime64 reads the fields as UTC, not local time, and returns -1 when they cannot be
// converted.
std::time_t timeFromUtc(std::tm fields) { return static_cast<std::time_t>(_mkgmtime64(&fields)); }

namespace {

using Releases = std::vector<std::pair<void (*)(void*), void*>>;

void WINAPI runReleases(void* list) {
    auto* releases = static_cast<Releases*>(list);
    // Releases run newest first, the reverse of registration order, and the list is freed after
    // the last one.
    for (auto it = releases->rbegin(); it != releases->rend(); ++it) it->first(it->second);
    delete releases;
}

}  // namespace

void atThreadExit(void (*release)(void*), void* data) {
    // The slot is allocated on the first call only. Its callback, runReleases, runs for each
    // thread or fiber that holds a list when it ends.
    static const DWORD slot = FlsAlloc(runReleases);
    if (slot == FLS_OUT_OF_INDEXES) return;  // kept to the end of the process
    auto* releases = static_cast<Releases*>(FlsGetValue(slot));
    // Each thread gets its own list, created on its first registration.
    if (releases == nullptr) {
        releases = new Releases;
        FlsSetValue(slot, releases);
    }
    releases->emplace_back(release, data);
}

}  // namespace kestrune::platform
