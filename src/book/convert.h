// Turning a downloaded text into books a reader can open: UTF-8 text (LF
// line ends, no byte-order mark) and an EPUB 3, both written beside the
// original, which is only ever read.
//
// Only a regular file is read; anything else (a folder, a device, a FIFO,
// which would make the open wait for a writer forever) is refused before
// it is read. A file that does not read as text (book/text_check.h) is not
// converted: its start is judged before anything is written, the whole
// once it has been read.
//
// Output names: "NAME.utf8.txt" for the text of NAME.txt, and "TITLE.epub"
// (the title given, else the one the book's head lines name — see
// book/book_head.h —, else NAME; NAME when the title is no plain file name),
// both made printable (files/printable_name.h); a name already taken gets
// the first free "NAME(1).EXT". An output that could not be written whole is
// removed again, and only that one: the other is kept and listed.
//
// The file is read twice in pieces (once to tell its encoding, once to
// write), plus its first 64 KiB once more, so memory stays flat whatever the
// book's size.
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
    // For the EPUB (UTF-8). An empty title or author is taken from the
    // book's head lines when they name one; a title still empty is the
    // file's name without .txt.
    std::string title;
    std::string author;
    std::string introduction;
    std::string cover;         // PNG or JPEG bytes; empty: one is drawn (so is it for a picture that does not decode)
    std::time_t modified = 0;  // 0: now
};

struct ConvertResult {
    std::string path;   // the text converted, as the request named it
    bool ok = false;    // everything asked for was written
    std::string error;  // why not, in English, naming the file (written may still hold the other output)
    Encoding encoding = Encoding::utf8;
    std::uint64_t replaced = 0;        // U+FFFD written: one per byte (UTF-16: unit) not decodable
    std::vector<std::string> written;  // paths written, text first
    int tableOfContentsEntries = 0;    // of the EPUB
    int headings = 0;                  // headings found
    bool notText = false;              // refused: too much of it cannot be read (book/text_check.h)
    double unreadablePercent = 0;      // with notText: how much
    bool coverLeftOut = false;         // the cover given did not decode; one was drawn instead
};

ConvertResult convertBook(const ConvertRequest& request);

// The stem of a path's last component: "/a/b/书名.txt" -> "书名".
std::string bookStem(const std::string& path);

}  // namespace kestrune::book
