// What the download window makes of a book once it is unpacked: UTF-8 text
// and/or an EPUB (see book/convert.h), as its two check boxes say. The
// choice is remembered between runs in $XDG_CONFIG_HOME/kestrune/download.conf
// (default ~/.config/kestrune/download.conf), two lines "utf8=0|1" and
// "epub=0|1"; a file that is missing or does not read leaves both off. The
// folder last chosen with 浏览 is remembered there too, in a line
// "folder=PATH" (UTF-8). The file is written whole by a fresh temporary and
// rename, each change read, made and written under the settings folder's
// lock.
#pragma once

#include <optional>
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
// Written whole or not at all (a new file renamed over the old), the folder
// kept. False when it could not be.
bool saveBookChoice(const BookChoice& choice);
// The folder remembered (GBK); empty when none is.
std::string loadChosenFolder();
// Remembers folder (GBK), the check boxes kept. False when it could not be
// (also for a folder whose name holds a line break).
bool saveChosenFolder(const std::string& folder);

// What the main window's detail view shows of the book (GBK), for its EPUB.
struct BookDetails {
    std::string title;
    std::string author;
    std::string introduction;
    std::string cover;  // picture bytes; empty or the placeholder: none
};

// Whether a file's name (UTF-8 or GBK) is a text the book step takes: it
// ends in ".txt" (any case) and is not itself one the conversion wrote
// ("NAME.utf8.txt", "NAME.utf8(2).txt").
bool isBookText(const std::string& name);

// Converts each of paths (UTF-8). One file: the EPUB takes title (GBK) and
// the details when they are of that title; several (an archive of more
// than one text): each is titled after its own name, the author and cover
// still go in. The results in the order of paths.
//
// Each text is read under a shared lock (files/file_lock.h) but the one
// whose lock the caller holds itself (held, or empty): a text another
// download is writing is not converted, its result says so.
std::vector<book::ConvertResult> makeBooks(const std::vector<std::string>& paths, const BookChoice& choice,
                                           const std::string& title, const std::optional<BookDetails>& details,
                                           const std::string& held = {});

// The hint the window shows once the books are made (GBK): "已生成：A.epub、
// A.utf8.txt", with how many stretches were kept as U+FFFD, or why one
// could not be made.
std::string madeBooksText(const std::vector<book::ConvertResult>& results);

}  // namespace kestrune::download
