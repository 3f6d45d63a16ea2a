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
// (never through a link) of at most 4 KiB in exactly the form written; a
// record that is anything else — garbage, cut short, too big — reads as no
// record and is never trusted.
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

// The record of target; nullopt when there is none that can be trusted.
std::optional<FileIdentity> readPartRecord(const std::string& target);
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
