// A source's site address (root) changed by the user: checked, stored in the
// user's own descriptor of that source, and taken up by the running program.
// `kestrune sites set-root` and the window's 书源设置 dialog both come here,
// so an address one refuses the other refuses too, for the same reason.
//
// Also whether an address is still a stand-in's: the built-in roots point at
// the stand-in sites on loopback until the user gives real ones, and --demo
// points the roots at them; the window says so ("演示书源").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::sources {

enum class RootRefusal {
    unknownSource,  // no active source has that id
    badAddress,     // not http or https, no host, a bad port, a quote or line break
    noFolder,       // no folder for the user's own descriptors
    notWritten,     // the file is somebody else's, or could not be written
};

struct RootStoreFault {
    RootRefusal refusal;
    // In a few words, as the command prints it after "kestrune: sites set-root: "
    // (an address problem: "URL: REASON"; a file: "PATH: REASON").
    std::string reason;
    // The exit code the command ends with: 2 for bad usage, else 1.
    int exitCode() const { return refusal == RootRefusal::unknownSource || refusal == RootRefusal::badAddress ? 2 : 1; }
};

// What keeps url from being stored as a root (siteRootProblem, and no quote
// or line break, which have no place in the descriptor's literal string);
// nullopt when it can be.
std::optional<std::string> storedRootProblem(std::string_view url);

// The descriptor text with `rootName = 'url'` under [roots] (replacing a value
// given there; the table added when the text has none).
std::string descriptorWithRoot(const std::string& text, const std::string& rootName, const std::string& url);

// Stores url as the root rootName (empty: the source's own root) of the
// source with that id, in the user's own descriptor of it under
// userDirectory: the file it came from when it is the user's, else a new
// ID.toml made from the built-in. Nothing is written on a fault.
std::optional<RootStoreFault> storeSiteRoot(const std::string& id, const std::string& rootName, const std::string& url,
                                            const std::string& userDirectory);

// After storeSiteRoot: the user's descriptors read again from userDirectory,
// so that the stored file is the source's active descriptor, and rootName
// pointed at url; every other root keeps the value it has in this run (a
// --root or --demo stays in force). A fault of the user's files is returned
// and changes nothing but the root.
std::optional<std::string> useStoredSiteRoot(const std::string& rootName, const std::string& url,
                                             const std::string& userDirectory);

// Writes text to path through a file beside it, so a reader never sees half
// a descriptor; false when it could not be written (nothing is left behind).
bool writeDescriptorFile(const std::string& path, const std::string& text);

// Whether url is a stand-in site's address: a built-in root that points at
// loopback, or one the stand-in sites serve in this run (noteStandInRoot).
bool isStandInRoot(std::string_view url);
// Records url as the address of a stand-in site serving in this run (--demo).
void noteStandInRoot(std::string_view url);

}  // namespace kestrune::sources
