#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/files.h"
#include "sources/session.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::sources {

namespace {

// The built-in descriptors are checked by the tests; one that does not read
// is a broken build.
std::vector<SiteDescriptor> readBuiltins() {
    std::vector<SiteDescriptor> out;
    for (const BuiltinSiteFile& file : builtinSiteFiles()) {
        std::string error;
        std::optional<SiteDescriptor> d =
            parseSiteDescriptor(file.text, "data/sites/" + std::string(file.name), &error, PatternCheck::skip);
        if (!d) {
            std::fprintf(stderr, "kestrune: %s\n", error.c_str());
            std::abort();
        }
        d->builtin = true;
        d->origin = "built-in (data/sites/" + std::string(file.name) + ")";
        out.push_back(std::move(*d));
    }
    return out;
}

// An address as compared: scheme and host in lower case, no trailing "/".
std::string comparable(std::string_view url) {
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return text::toLowerAscii(url);
}

bool onLoopback(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view host = url.substr(scheme + 3);
    host = host.substr(0, std::min(host.find_first_of("/?#"), host.size()));
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.starts_with("[::1]")) return true;
    host = host.substr(0, std::min(host.find(':'), host.size()));
    const std::string lower = text::toLowerAscii(host);
    return lower == "localhost" || lower.starts_with("127.");
}

// Reads a descriptor file into text. nullopt when it was read; else why
// not, or an empty text for a name that is no file (a folder named
// "x.toml" is passed over). The size is known before a byte is read: a file
// over the cap, however large or sparse, costs nothing.
std::optional<std::string> readDescriptorFile(const std::filesystem::path& path, std::string& text) {
    // Non-blocking: a pipe given the name of a descriptor never holds the run.
    const int fd = platform::openFile(platform::utf8FromPath(path), platform::forReading);
    if (fd < 0) {
        const int error = errno;
        std::error_code ec;
        if (error == ENOENT && std::filesystem::is_symlink(path, ec))
            return "a link to " + std::filesystem::read_symlink(path, ec).string() + ", which does not exist";
        return "cannot be read (" + std::error_code(error, std::generic_category()).message() + ")";
    }
    std::optional<std::string> fault;
    const std::int64_t size = platform::sizeOfFile(fd);
    if (size < 0) {
        fault = "cannot be read (" + std::error_code(errno, std::generic_category()).message() + ")";
    } else if (!platform::isRegularFile(fd)) {
        fault = std::string();
    } else if (static_cast<unsigned long long>(size) > kMaxDescriptorBytes) {
        fault = oversizeReason(static_cast<unsigned long long>(size));
    } else {
        // One byte more than the cap is asked for: a file that grew since
        // is refused by the parser's own check.
        text.resize(kMaxDescriptorBytes + 1);
        std::size_t got = 0;
        for (;;) {
            const std::int64_t n = platform::readSome(fd, text.data() + got, text.size() - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                if (got == text.size()) break;
            } else if (n == 0) {
                break;
            } else {
                fault = "cannot be read (" + std::error_code(errno, std::generic_category()).message() + ")";
                break;
            }
        }
        text.resize(got);
    }
    platform::closeFile(fd);
    return fault;
}

}  // namespace

const std::vector<SiteDescriptor>& builtinSites() {
    static const std::vector<SiteDescriptor> sites = readBuiltins();
    return sites;
}

std::string userSitesDirectory() {
    const std::string config = ui::configDirectory();
    return config.empty() ? config : config + "/sites";
}

struct Session::State {
    mutable std::mutex mutex;
    std::vector<const SiteDescriptor*> active;  // guarded by mutex
    // The user's descriptors ever made active (never moved: the active ones
    // point into it).
    std::deque<SiteDescriptor> kept;           // guarded by mutex
    std::optional<std::string> userDirectory;  // guarded by mutex
    std::optional<std::string> fault;          // guarded by mutex
    std::vector<MovedRoots> moved;             // guarded by mutex
    std::set<std::string> standIns;            // guarded by mutex
};

namespace {

std::vector<const SiteDescriptor*> builtinSet() {
    std::vector<const SiteDescriptor*> out;
    for (const SiteDescriptor& d : builtinSites()) out.push_back(&d);
    return out;
}

}  // namespace

Session::Session() : state_(std::make_unique<State>()) { state_->active = builtinSet(); }

Session::~Session() = default;

const SiteDescriptor* Session::site(int source) const {
    std::lock_guard lock(state_->mutex);
    if (source < 0 || source >= static_cast<int>(state_->active.size())) return nullptr;
    return state_->active[static_cast<std::size_t>(source)];
}

int Session::siteCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->active.size());
}

std::string Session::userSitesDirectoryInUse() const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->userDirectory) return *state_->userDirectory;
    }
    return userSitesDirectory();
}

std::optional<std::string> Session::loadUserSites(const std::string& dir) {
    namespace fs = std::filesystem;
    {
        std::lock_guard lock(state_->mutex);
        state_->userDirectory = dir;
    }
    std::error_code ec;
    if (!fs::exists(dir, ec)) return std::nullopt;
    if (!fs::is_directory(dir, ec)) return dir + ":1: sites: not a folder";
    // Every ".toml" name, whatever it is: one that cannot be read (a link to
    // nothing) is a fault wherever it stands in the order.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".toml") files.push_back(it->path());
    if (ec) return dir + ":1: sites: " + ec.message();
    std::sort(files.begin(), files.end());

    // Every file read and checked before anything changes.
    std::vector<SiteDescriptor> read;
    for (const fs::path& path : files) {
        std::string text;
        if (const std::optional<std::string> fault = readDescriptorFile(path, text)) {
            if (fault->empty()) continue;
            return path.string() + ":1: file: " + *fault;
        }
        std::string error;
        std::optional<SiteDescriptor> d = parseSiteDescriptor(text, path.string(), &error);
        if (!d) return error;
        for (const SiteDescriptor& earlier : read)
            if (earlier.id == d->id)
                return path.string() + ":1: id: \"" + d->id + "\" is also given by " + earlier.fileName;
        d->origin = path.string();
        read.push_back(std::move(*d));
    }
    if (read.empty()) return std::nullopt;

    std::lock_guard lock(state_->mutex);
    std::vector<const SiteDescriptor*> next = builtinSet();
    // The descriptors' roots, below roots.toml's and the command line's.
    roots_.clear(RootSource::descriptor);
    for (SiteDescriptor& d : read) {
        for (const auto& [name, url] : d.roots) {
            roots_.declare(name);
            roots_.set(name, url, RootSource::descriptor, d.origin);
        }
        state_->kept.push_back(std::move(d));
        const SiteDescriptor* kept = &state_->kept.back();
        const auto same =
            std::find_if(next.begin(), next.end(), [&](const SiteDescriptor* s) { return s->id == kept->id; });
        if (same != next.end()) {
            *same = kept;
        } else {
            next.push_back(kept);
        }
    }
    state_->active = std::move(next);
    return std::nullopt;
}

void Session::useBuiltinSites() {
    std::lock_guard lock(state_->mutex);
    state_->active = builtinSet();
    state_->userDirectory.reset();
    roots_.clear(RootSource::descriptor);
    roots_.forgetDeclared();
}

bool Session::isStandInRoot(std::string_view url) const {
    const std::string wanted = comparable(url);
    if (wanted.empty()) return false;
    for (SiteRoot root : kAllSiteRoots) {
        const std::string builtin = builtinSiteRoot(root);
        if (onLoopback(builtin) && comparable(builtin) == wanted) return true;
    }
    std::lock_guard lock(state_->mutex);
    return state_->standIns.contains(wanted);
}

void Session::noteStandInRoot(std::string_view url) {
    std::lock_guard lock(state_->mutex);
    state_->standIns.insert(comparable(url));
}

void Session::keepSitesFault(std::string fault) {
    std::lock_guard lock(state_->mutex);
    state_->fault = std::move(fault);
}

std::optional<std::string> Session::takeSitesFault() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->fault, std::nullopt);
}

void Session::keepMovedRoots(std::vector<MovedRoots> moved) {
    std::lock_guard lock(state_->mutex);
    for (MovedRoots& m : moved) state_->moved.push_back(std::move(m));
}

std::vector<MovedRoots> Session::takeMovedRoots() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->moved, {});
}

}  // namespace kestrune::sources
