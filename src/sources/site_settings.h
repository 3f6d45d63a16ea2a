// A site address (root) the user stores: checked, written to roots.toml in the
// settings folder, and taken up by the running program. `kestrune sites
// set-root` and the window's 书源设置 dialog both come here, so an address one
// refuses the other refuses too, for the same reason.
//
// An address lives on its own, never in a copy of a descriptor: a copy would
// hide every later release's mended patterns of that source from a user who
// only changed an address. roots.toml holds one `NAME = "URL"` a line (blank
// lines and "#" comments kept as they are). It is changed under the settings
// folder's lock (files::FolderLock) and replaced whole by rename through a
// fresh temporary (files::replaceFile), so writers at once never mix their
// files and a link planted in the folder is never written through.
//
// Copies made the old way (a built-in descriptor with a [roots] table, and
// nothing else changed) are read once: their roots move to roots.toml and
// the copy goes (moveRootsOutOfCopies).
//
// Whether an address is still a stand-in's (the window says "演示书源") is
// a session's to tell (Session::isStandInRoot).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sources/site_roots.h"

namespace kestrune::sources {

class Session;

// ---- roots.toml ------------------------------------------------------------------

// The file in a settings folder (ui::configDirectory).
std::string rootsFilePath(const std::string& settingsFolder);

// What is wrong with a roots file, and where.
struct RootsFileFault {
    enum class Kind {
        notAnEntry,  // a line that is not NAME = "URL" (nor blank, nor a comment)
        givenTwice,  // a name on two lines
        badAddress,  // problem says why
        unreadable,  // error says why
    };
    Kind kind = Kind::notAnEntry;
    std::string path;
    long line = 1;
    std::string name;  // the root's name (empty for notAnEntry, unreadable)
    std::string url;   // badAddress: the address refused
    std::optional<RootProblem> problem;
    std::error_code error;

    // "FILE:LINE: NAME: REASON" as the commands print it ("roots" for NAME
    // where the line names none).
    std::string text() const;
};

struct StoredRoot {
    std::string name;
    std::string url;
    long line = 0;
};

struct RootsFile {
    std::string text;  // as read (empty when there is no file)
    std::vector<StoredRoot> roots;
    std::optional<RootsFileFault> fault;
};

// Reads the roots file at path; a missing file holds no roots.
RootsFile readRootsFile(const std::string& path);

// Gives the roots that settingsFolder's roots.toml names (those roots knows:
// the five and the ones the active descriptors declare) their stored value,
// above the descriptors' and below the command line's. On a fault nothing
// is taken and its line is returned.
std::optional<std::string> useRootsFile(SiteRoots& roots, const std::string& settingsFolder);

// ---- storing an address ----------------------------------------------------------

enum class RootRefusal {
    unknownRoot,   // neither a source's id nor a root's name
    badAddress,    // problem says why
    noFolder,      // no settings folder (neither XDG_CONFIG_HOME nor HOME)
    badRootsFile,  // roots.toml holds a fault: left for the user to mend
    notWritten,    // the folder, its lock or the file could not be made
};

struct RootStoreFault {
    RootRefusal refusal;
    // As the command prints it after "kestrune: " ("sites set-root: " first
    // for what is wrong with the command line).
    std::string reason;
    std::optional<RootProblem> problem;            // badAddress
    std::optional<RootsFileFault> rootsFileFault;  // badRootsFile
    std::string path;                              // notWritten: what could not be written
    std::error_code error;                         // notWritten
    // The exit code the command ends with: 2 for bad usage or a settings
    // file with a fault, else 1.
    int exitCode() const {
        return refusal == RootRefusal::unknownRoot || refusal == RootRefusal::badAddress ||
                       refusal == RootRefusal::badRootsFile
                   ? 2
                   : 1;
    }
};

// What keeps url from being stored as a root: rootProblem, or a quote or
// backslash (no address needs one unencoded, and the file's strings hold none).
std::optional<RootProblem> storedRootProblem(std::string_view url);

// The root `sites set-root NAME` means: the own root of the session's active
// source with the id NAME, else the root called NAME (source1-download,
// update, or one a descriptor declares); nullopt when there is neither.
std::optional<std::string> rootForSetting(const Session& session, const std::string& name);

// Stores url as the root rootName (one of roots) in settingsFolder's
// roots.toml, under the folder's lock. Nothing is written on a fault.
std::optional<RootStoreFault> storeSiteRoot(const SiteRoots& roots, const std::string& rootName, const std::string& url,
                                            const std::string& settingsFolder);

// After storeSiteRoot: roots give url for rootName from now on, as the value
// roots.toml gives it — also where --root or --demo pointed it elsewhere
// (the user's newest word). Every other root keeps its value.
void useStoredSiteRoot(SiteRoots& roots, const std::string& rootName, const std::string& url,
                       const std::string& settingsFolder);

// ---- copies made the old way -----------------------------------------------------

// One copy whose roots moved to roots.toml.
struct MovedRoots {
    std::string copy;  // the descriptor removed
    std::string id;
    std::vector<std::string> names;  // its roots, now in roots.toml
    std::string rootsFile;

    // One line for stderr (after "kestrune: ").
    std::string text() const;
};

// In sitesFolder, the copies of a built-in descriptor that differ from it
// only by a [roots] table (what storing an address wrote before roots.toml
// existed): their roots are moved to settingsFolder's roots.toml (a root it
// already holds keeps its value there, which was the one in use) and the copy
// is removed, so the built-in's patterns reach the user again. A copy whose
// roots could not be moved stays as it is. The moves done.
std::vector<MovedRoots> moveRootsOutOfCopies(const std::string& sitesFolder, const std::string& settingsFolder);

}  // namespace kestrune::sources
