// Writing a book as an EPUB 3 while its text is read, line by line.
//
// What comes out: mimetype (first, stored), META-INF/container.xml, the
// package document with title, creator, language zh, description, a
// urn:uuid identifier and dcterms:modified; the cover picture (PNG or JPEG)
// as the cover image with a cover page, or, without one, a cover drawn from
// title and author (an SVG picture); the text in XHTML files of about
// 100 KB; nav.xhtml and an NCX table of contents for older readers.
//
// Chapters come from headings (see headings.h): volumes (卷) are the first
// level of the table of contents, the chapters after a volume sit under it,
// the unnumbered ones (序章, 后记, 番外…) stand on the first level. The text
// before the first heading is a section of its own ("开篇"). Chapters share
// a file: a heading opens a new one only once the file holds half its
// share, and the table of contents points at each heading's anchor (the
// stylesheet starts every heading on a new page). So the number of files
// follows the size of the book, never its count of headings — a book of
// 70,000 one-line chapters is 72 entries in its ZIP, far from the 65,535 a
// ZIP without ZIP64 can hold. A file holds at most about
// 100 KB of text: a longer chapter goes on in a further file with one entry
// in the table of contents, and a book without any heading is cut into
// parts ("第 1 部分", …) of that size.
//
// Paragraphs are the lines that hold anything but spaces, without the
// full-width spaces that indent them; blank lines only separate. & < > are
// escaped, and the characters XML cannot carry (control characters,
// U+FFFE, U+FFFF) become U+FFFD, so every file is well-formed whatever the
// text held.
//
// A cover is used only when it decodes as the PNG or JPEG it claims to be:
// a picture a reader cannot show (a page that sent eight bytes of PNG
// signature and nothing else) makes the book invalid, so one is drawn.
//
// Memory: the text of one file at a time, plus one line of the table of
// contents per chapter.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "book/headings.h"
#include "book/zip_writer.h"

namespace kestrune::book {

struct EpubDetails {
    std::string title;         // UTF-8, not empty
    std::string author;        // UTF-8, may be empty
    std::string introduction;  // UTF-8, may be empty
    std::string cover;         // the picture's bytes, PNG or JPEG; empty: one is drawn
    std::time_t modified = 0;  // dcterms:modified
};

// "image/png", "image/jpeg", or empty for anything else (by the first bytes).
std::string_view pictureMediaType(std::string_view bytes);
// A PNG or JPEG that decodes whole, within the picture decoder's limits.
bool usableCover(std::string_view bytes);

// urn:uuid:… from title and author: the same book gets the same identifier
// each time it is converted.
std::string stableIdentifier(std::string_view title, std::string_view author);

// About this much text goes into one XHTML file.
inline constexpr std::size_t kPartBytes = 100 * 1024;

class EpubWriter {
public:
    // fd: a new, empty file open for writing; not closed here.
    EpubWriter(int fd, EpubDetails details);
    ~EpubWriter();

    // One line of the book (UTF-8, no line end).
    void line(std::string_view text);
    // Writes the rest; false when a write failed (error() says why).
    bool finish();
    int error() const { return zip_.error(); }

    // Entries in the table of contents: the headings found, or the parts
    // of a book without any, plus the opening section when there is one.
    int tableOfContentsEntries() const { return static_cast<int>(toc_.size()); }
    int headings() const { return headings_; }
    // A cover was given but did not decode: the drawn one is in its place.
    bool coverLeftOut() const { return coverLeftOut_; }

private:
    struct TocEntry {
        std::string title;
        std::string href;  // relative to the package document
        int level = 0;     // 0 first level, 1 under a volume
    };

    void startSection(const Heading& heading);
    void flushFile();
    void writeFixedFiles();
    std::string packageDocument() const;
    std::string navDocument() const;
    std::string ncxDocument() const;

    EpubDetails details_;
    std::string identifier_;
    ZipWriter zip_;
    std::vector<TocEntry> toc_;
    std::vector<std::string> spine_;         // hrefs of the text files, in order
    std::vector<std::string> openingFiles_;  // files of the text before the first heading

    // The file being filled.
    std::string body_;
    std::string fileTitle_;
    bool fileHasOpening_ = false;  // it holds text from before the first heading
    std::string sectionTitle_;     // of the section the next paragraph belongs to
    bool inOpening_ = true;
    bool inVolume_ = false;
    int headings_ = 0;
    int nextFile_ = 1;
    std::string coverHref_;
    std::string coverType_;
    bool coverLeftOut_ = false;
};

}  // namespace kestrune::book
