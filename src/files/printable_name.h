// The one rule for file names made from text that came from outside: a
// book's title (the download's target, the EPUB), a text's own name (its
// UTF-8 copy), an archive entry's name (the unpacker).
//
// Such a name must print as itself. A title holding a line feed would make
// a file "x⏎y.epub" that breaks every line-per-file listing and that a JSON
// line can only show escaped; a byte that is not UTF-8 cannot be shown at
// all (a JSON writer replaces it, so the printed path names no file). So
// every control character — C0 (U+0000–U+001F), DEL and C1 (U+0080–U+009F)
// — and every byte that is not part of well-formed UTF-8 becomes "_".
//
// Why "_": it is ASCII, so it survives the GBK the download side keeps its
// names in and every file system allows it; it marks the spot plainly,
// where U+FFFD does not exist in GBK and a space would be lost or merged at
// the ends of a name.
//
// On Windows, what its file names cannot hold is then made storable too
// (platform::storableName: \ : * ? " < > |, a trailing dot or space, the
// device names). Everything else is left as it is: "/" and the names "."
// and ".." are for each caller to refuse or cut, as each does its own way.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::files {

// utf8: a name or a title in UTF-8 (or bytes meant to be).
std::string printableName(std::string_view utf8);

}  // namespace kestrune::files
