// The record a download keeps beside its unfinished file: TARGET.kestrune
// (for 书名.rar, 书名.rar.kestrune) holds what the server said of the file
// when the download began from its first byte — its full size, its ETag and
// its Last-Modified, where given — so that a later resume can tell whether
// the server still holds the same file. The record goes when the file is
// complete.
//
// Written to a fresh temporary name in the same folder and renamed over
// the record, so a record is whole or absent, and a link at the record's
// name is replaced, never written through. Read only from a regular file
// (never through a link) of at most 4 KiB in exactly the form written. A
// record that is there but anything else — garbage, cut short, too big, a
// link, unreadable — is never trusted, and never taken for "no record"
// either: the part it stands beside can no longer be told from another
// file's, so it is fetched again from its first byte.
//
// Paths are the file system's (UTF-8), the target's own path; the record's
// path is derived from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "download/response_judging.h"

namespace kestrune::download {

// target + ".kestrune".
std::string partRecordPath(const std::string& target);

// What was found beside a part.
struct PartRecord {
    enum class Problem {
        none,        // no record at all, or one read as written
        link,        // a symbolic link has the record's name
        notAFile,    // a directory, pipe, device… has it
        unreadable,  // it cannot be opened or read (detail: the system's words)
        notOurs,     // it is not in the form written here (garbage, cut short, too big)
    };
    std::optional<FileIdentity> identity;  // the record, when it was read
    Problem problem = Problem::none;
    std::string detail;

    bool usable() const { return problem == Problem::none; }
};

// The record of target: none (no identity, no problem) when nothing has its
// name.
PartRecord readPartRecord(const std::string& target);
// Records identity for target (replacing any record). A value that could
// not be read back as written (a line break or NUL in it, or over 1 KiB) is
// left out. False when nothing could be written; the download goes on
// without a record then.
bool writePartRecord(const std::string& target, const FileIdentity& identity);
// Removes the record of target, if any.
void removePartRecord(const std::string& target);

// The record's text, and back (nullopt for any text not in that form).
std::string partRecordText(const FileIdentity& identity);
std::optional<FileIdentity> parsePartRecord(std::string_view text);

}  // namespace kestrune::download
