#include "sources/site_settings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::sources {

namespace fs = std::filesystem;

bool writeDescriptorFile(const std::string& path, const std::string& text) {
    const fs::path temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

namespace {

const SiteDescriptor* siteWithId(const std::string& id) {
    for (int i = 0; i < siteCount(); ++i)
        if (site(i)->id == id) return site(i);
    return nullptr;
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

struct StandIns {
    std::mutex mutex;
    std::set<std::string> noted;  // guarded by mutex
};

StandIns& standIns() {
    static StandIns instance;
    return instance;
}

}  // namespace

std::optional<std::string> storedRootProblem(std::string_view url) {
    if (std::optional<std::string> problem = siteRootProblem(url)) return problem;
    if (url.find_first_of("'\r\n") != std::string_view::npos) return "a quote or line break has no place in an address";
    return std::nullopt;
}

std::string descriptorWithRoot(const std::string& text, const std::string& rootName, const std::string& url) {
    const std::string line = rootName + " = '" + url + "'";
    std::istringstream in(text);
    std::string out;
    std::string current;
    bool inRoots = false;
    bool written = false;
    const auto endRoots = [&] {
        if (inRoots && !written) {
            out += line + "\n";
            written = true;
        }
    };
    while (std::getline(in, current)) {
        const std::size_t start = current.find_first_not_of(" \t");
        const std::string trimmed = start == std::string::npos ? std::string() : current.substr(start);
        if (trimmed.starts_with("[")) {
            endRoots();
            inRoots = trimmed.starts_with("[roots]");
        } else if (inRoots && (trimmed.starts_with(rootName + " ") || trimmed.starts_with(rootName + "="))) {
            if (!written) out += line + "\n";
            written = true;
            continue;
        }
        out += current + "\n";
    }
    endRoots();
    if (!written) {
        // A table of its own, placed before the first table: the top-level
        // keys all come before it.
        const std::size_t firstTable = out.find("\n[");
        const std::string table = "\n[roots]\n" + line + "\n";
        if (firstTable == std::string::npos) return out + table;
        out.insert(firstTable + 1, table.substr(1) + "\n");
    }
    return out;
}

std::optional<RootStoreFault> storeSiteRoot(const std::string& id, const std::string& rootName, const std::string& url,
                                            const std::string& userDirectory) {
    const SiteDescriptor* site = siteWithId(id);
    if (site == nullptr) return RootStoreFault{RootRefusal::unknownSource, "no book source has the id " + id};
    if (std::optional<std::string> problem = storedRootProblem(url))
        return RootStoreFault{RootRefusal::badAddress, url + ": " + *problem};
    const std::string name = rootName.empty() ? site->rootName : rootName;
    if (name != site->rootName && name != site->file.rootName)
        return RootStoreFault{RootRefusal::unknownSource, "book source " + id + " has no root " + name};

    if (site->builtin && userDirectory.empty())
        return RootStoreFault{RootRefusal::noFolder,
                              "no folder for your own descriptors (neither XDG_CONFIG_HOME nor HOME is set)"};
    // The user's own file of this source, else a new one from the built-in.
    const fs::path path = site->builtin ? fs::path(userDirectory) / (id + ".toml") : fs::path(site->origin);
    std::error_code ec;
    if (site->builtin && fs::exists(path, ec))
        return RootStoreFault{RootRefusal::notWritten, path.string() + " exists but is not the active descriptor of " +
                                                           id + "; not overwritten"};
    const std::string text = descriptorWithRoot(site->sourceText, name, url);
    std::string error;
    if (!parseSiteDescriptor(text, path.string(), &error)) return RootStoreFault{RootRefusal::notWritten, error};
    fs::create_directories(path.parent_path(), ec);
    if (ec) return RootStoreFault{RootRefusal::notWritten, path.parent_path().string() + ": " + ec.message()};
    if (!writeDescriptorFile(path.string(), text))
        return RootStoreFault{RootRefusal::notWritten, path.string() + ": cannot be written"};
    return std::nullopt;
}

std::optional<std::string> useStoredSiteRoot(const std::string& rootName, const std::string& url,
                                             const std::string& userDirectory) {
    // The run's value of every root a source names, to be kept.
    std::vector<std::pair<std::string, std::string>> kept;
    const auto keep = [&](const std::string& name) {
        if (name == rootName || !isSiteRootName(name)) return;
        for (const auto& [known, value] : kept)
            if (known == name) return;
        kept.emplace_back(name, namedSiteRoot(name));
    };
    for (SiteRoot root : kAllSiteRoots) keep(std::string(siteRootName(root)));
    for (int i = 0; i < siteCount(); ++i) {
        const SiteDescriptor& s = *site(i);
        keep(s.rootName);
        keep(s.file.rootName);
        for (const auto& [name, value] : s.roots) keep(name);
    }
    std::optional<std::string> fault = loadUserSites(userDirectory);
    for (const auto& [name, value] : kept) setNamedSiteRoot(name, value);
    setNamedSiteRoot(rootName, url);
    return fault;
}

bool isStandInRoot(std::string_view url) {
    const std::string wanted = comparable(url);
    if (wanted.empty()) return false;
    for (SiteRoot root : kAllSiteRoots) {
        const std::string builtin = builtinSiteRoot(root);
        if (onLoopback(builtin) && comparable(builtin) == wanted) return true;
    }
    StandIns& s = standIns();
    std::lock_guard lock(s.mutex);
    return s.noted.contains(wanted);
}

void noteStandInRoot(std::string_view url) {
    StandIns& s = standIns();
    std::lock_guard lock(s.mutex);
    s.noted.insert(comparable(url));
}

}  // namespace kestrune::sources
