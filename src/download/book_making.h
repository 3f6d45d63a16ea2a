// What the download window makes of a book once it is unpacked: UTF-8 text
// and/or an EPUB (see book/convert.h), as its two check boxes say. The
// choice is remembered between runs in $XDG_CONFIG_HOME/kestrune/download.conf
// (default ~/.config/kestrune/download.conf), two lines "utf8=0|1" and
// "epub=0|1"; a file that is missing or does not read leaves both off.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "book/convert.h"

namespace kestrune::download {

struct BookChoice {
    bool utf8 = false;
    bool epub = false;
    bool any() const { return utf8 || epub; }
};

// The settings file's path (UTF-8); empty when neither XDG_CONFIG_HOME nor
// HOME says where.
std::string bookChoicePath();
BookChoice loadBookChoice();
// Written whole or not at all (a new file renamed over the old). False when
// it could not be.
bool saveBookChoice(const BookChoice& choice);

// What the main window's detail view shows of the book (GBK), for its EPUB.
struct BookDetails {
    std::string title;
    std::string author;
    std::string introduction;
    std::string cover;  // picture bytes; empty or the placeholder: none
};

// The names (UTF-8 leaves) of the regular *.txt files in directory (GBK).
std::set<std::string> textFilesIn(const std::string& directory);

// Converts each of paths (UTF-8). One file: the EPUB takes title (GBK) and
// the details when they are of that title; several (an archive of more
// than one text): each is titled after its own name, the author and cover
// still go in. The results in the order of paths.
std::vector<book::ConvertResult> makeBooks(const std::vector<std::string>& paths, const BookChoice& choice,
                                           const std::string& title, const std::optional<BookDetails>& details);

// The hint the window shows once the books are made (GBK): "已生成：A.epub、
// A.utf8.txt", with how many stretches were kept as U+FFFD, or why one
// could not be made.
std::string madeBooksText(const std::vector<book::ConvertResult>& results);

}  // namespace kestrune::download
