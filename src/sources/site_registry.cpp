// The active descriptors: the built-ins, parsed on first use, with the
// user's own over them. Every part of the program finds a site here.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/files.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::sources {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<const SiteDescriptor*> active;  // guarded by mutex
    bool builtinsRead = false;                  // guarded by mutex
    // Every descriptor ever made active stays alive: a task that looked one
    // up keeps using it while another set replaces it.
    std::deque<SiteDescriptor> kept;              // guarded by mutex
    std::vector<const SiteDescriptor*> builtins;  // guarded by mutex, read once
    std::optional<std::string> fault;             // guarded by mutex
    std::optional<std::string> userDirectory;     // guarded by mutex
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::vector<const SiteDescriptor*> builtinSet(Registry& r) {
    if (!r.builtins.empty()) return r.builtins;
    std::vector<const SiteDescriptor*> out;
    for (const BuiltinSiteFile& file : builtinSiteFiles()) {
        std::string error;
        std::optional<SiteDescriptor> d =
            parseSiteDescriptor(file.text, "data/sites/" + std::string(file.name), &error, PatternCheck::skip);
        // The built-ins are checked by the tests; one that does not read is
        // a broken build.
        if (!d) {
            std::fprintf(stderr, "kestrune: %s\n", error.c_str());
            std::abort();
        }
        d->builtin = true;
        d->origin = "built-in (data/sites/" + std::string(file.name) + ")";
        r.kept.push_back(std::move(*d));
        out.push_back(&r.kept.back());
    }
    r.builtins = out;
    return out;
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

// Under the lock: the built-ins active unless something else already is.
void readBuiltinsOnce(Registry& r) {
    if (r.builtinsRead) return;
    r.builtinsRead = true;
    r.active = builtinSet(r);
}

}  // namespace

std::string SitePattern::withRoot(std::string_view root) const { return text::replaceAll(text, "{root}", root); }

long long SitePattern::pagesFor(long long number) const {
    if (booksPerPage <= 0) return number;
    if (number <= 0 && zeroIsNone) return 0;
    if (number < booksPerPage) return 1;
    return number / booksPerPage + (number % booksPerPage == 0 ? 0 : 1);
}

std::string SiteDescriptor::root() const { return namedSiteRoot(rootName); }
std::string SiteDescriptor::fileRoot() const { return namedSiteRoot(file.rootName); }

const SiteDescriptor* site(int source) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    readBuiltinsOnce(r);
    if (source < 0 || source >= static_cast<int>(r.active.size())) return nullptr;
    return r.active[static_cast<std::size_t>(source)];
}

int siteCount() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    readBuiltinsOnce(r);
    return static_cast<int>(r.active.size());
}

std::string userSitesDirectory() {
    const std::string config = ui::configDirectory();
    return config.empty() ? config : config + "/sites";
}

std::string userSitesDirectoryInUse() {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.userDirectory) return *r.userDirectory;
    }
    return userSitesDirectory();
}

std::optional<std::string> loadUserSites(const std::string& dir) {
    namespace fs = std::filesystem;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.userDirectory = dir;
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

    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    readBuiltinsOnce(r);
    std::vector<const SiteDescriptor*> next;
    for (const SiteDescriptor* builtin : builtinSet(r)) next.push_back(builtin);
    // The descriptors' roots, below roots.toml's and the command line's.
    clearSiteRoots(RootSource::descriptor);
    for (SiteDescriptor& d : read) {
        for (const auto& [name, url] : d.roots) {
            declareSiteRoot(name);
            setNamedSiteRoot(name, url, RootSource::descriptor, d.origin);
        }
        r.kept.push_back(std::move(d));
        const SiteDescriptor* kept = &r.kept.back();
        const auto same =
            std::find_if(next.begin(), next.end(), [&](const SiteDescriptor* s) { return s->id == kept->id; });
        if (same != next.end()) {
            *same = kept;
        } else {
            next.push_back(kept);
        }
    }
    r.active = std::move(next);
    return std::nullopt;
}

void useBuiltinSites() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.builtinsRead = true;
    r.active = builtinSet(r);
    r.userDirectory.reset();
    clearSiteRoots(RootSource::descriptor);
    forgetDeclaredSiteRoots();
}

void keepSitesFault(std::string fault) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.fault = std::move(fault);
}

std::optional<std::string> takeSitesFault() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return std::exchange(r.fault, std::nullopt);
}

}  // namespace kestrune::sources
