// Turning a downloaded text into books a reader can open: UTF-8 text (LF
// line ends, no byte-order mark) and an EPUB 3, both written beside the
// original, which is only ever read.
//
// Output names: "NAME.utf8.txt" for the text of NAME.txt, and "TITLE.epub"
// (the title given, or NAME when it is none or no plain file name); a name
// already taken gets the first free "NAME(1).EXT". A file that could not be
// written whole is removed again.
//
// The file is read twice in pieces (once to tell its encoding, once to
// write), so memory stays flat whatever the book's size.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "book/encoding.h"

namespace kestrune::book {

struct ConvertRequest {
    std::string path;  // UTF-8 file name of the text
    bool utf8 = false;
    bool epub = false;
    // For the EPUB (UTF-8): an empty title is the file's name without .txt.
    std::string title;
    std::string author;
    std::string introduction;
    std::string cover;         // PNG or JPEG bytes; empty (or anything else): one is drawn
    std::time_t modified = 0;  // 0: now
};

struct ConvertResult {
    std::string path;  // the text converted, as the request named it
    bool ok = false;
    std::string error;  // why not, in English, naming the file
    Encoding encoding = Encoding::utf8;
    std::uint64_t replaced = 0;        // U+FFFD written: one per byte (UTF-16: unit) not decodable
    std::vector<std::string> written;  // paths written, text first
    int tableOfContentsEntries = 0;    // of the EPUB
    int headings = 0;                  // headings found
};

ConvertResult convertBook(const ConvertRequest& request);

// The stem of a path's last component: "/a/b/书名.txt" -> "书名".
std::string bookStem(const std::string& path);

}  // namespace kestrune::book
