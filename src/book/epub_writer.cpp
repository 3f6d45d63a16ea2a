/*
 * Builds an EPUB 3 book into a zip written to a file descriptor, fed one line at a time. The
 * constructor writes the fixed entries at once: mimetype, container, style sheet, cover picture
 * and cover page. Each line() then either starts a section at a heading or adds a paragraph to a
 * body buffer, which flushFile() writes out as the next numbered XHTML file and appends to the
 * spine. Headings, and the opening before the first one, collect table-of-contents entries as they
 * pass. finish() writes the last file, then the navigation document, the NCX and the package
 * document from that shared state, and closes the zip.
 */
#include "book/epub_writer.h"

#include "book/encoding.h"
#include "picture/picture.h"
#include "platform/system.h"

#include <cerrno>
#include <cstdio>

namespace kestrune::book {

namespace {

// Ends inside an open title element: every user appends the escaped title and closes it, as
// xhtmlDocument and navDocument do.
constexpr std::string_view kXhtmlHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"zh\" "
    "lang=\"zh\">\n<head>\n<title>";

// Each h1 and h2 starts a new page, so a volume or chapter heading never shares a page with the
// text before it.
constexpr std::string_view kStyle =
    "body { margin: 0 5%; line-height: 1.6; }\n"
    "h1, h2 { text-align: center; margin: 1.5em 0 1em; page-break-before: always; }\n"
    "p { text-indent: 2em; margin: 0 0 0.4em; }\n"
    "div.cover { text-align: center; margin: 0; padding: 0; }\n"
    "div.cover img { max-width: 100%; max-height: 100%; }\n";

// Appends text escaped for XML content and attribute values; what XML 1.0
// cannot carry becomes U+FFFD.
void appendEscaped(std::string& out, std::string_view text) {
    // Works byte by byte on UTF-8: multi-byte characters pass through unchanged, since none of
    // their bytes is below 0x80.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            default: break;
        }
        const auto u = static_cast<unsigned char>(c);
        // Control bytes other than tab and line feed are not allowed in XML 1.0; carriage return
        // is replaced as well.
        if (u < 0x20 && c != '\t' && c != '\n') {
            out += "\xEF\xBF\xBD";
            continue;
        }
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (u == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            out += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        out += c;
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

std::string xhtmlDocument(std::string_view title, std::string_view body) {
    std::string doc(kXhtmlHead);
    appendEscaped(doc, title);
    doc += "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"../style.css\"/>\n</head>\n<body>\n";
    doc += body;
    doc += "</body>\n</html>\n";
    return doc;
}

// The characters of a UTF-8 text, one string each.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Title and author on a plain ground, for a book that comes without a
// cover picture. Readers draw the text with their own CJK fonts.
std::string drawnCover(std::string_view title, std::string_view author) {
    constexpr std::size_t kPerLine = 8;
    constexpr std::size_t kMaxLines = 5;
    const std::vector<std::string> chars = characters(title);
    std::vector<std::string> lines;
    // At most five lines of eight characters. On the fifth line, when more characters follow, its
    // last character gives way to an ellipsis: a 45-character title ends with characters 33 to 39
    // plus "…".
    for (std::size_t i = 0; i < chars.size() && lines.size() < kMaxLines; i += kPerLine) {
        std::string line;
        for (std::size_t k = i; k < std::min(chars.size(), i + kPerLine); ++k) line += chars[k];
        if (lines.size() + 1 == kMaxLines && i + kPerLine < chars.size()) {
            line = line.substr(0, line.size() - chars[i + kPerLine - 1].size()) + "…";
        }
        lines.push_back(line);
    }
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"600\" height=\"800\" "
        "viewBox=\"0 0 600 800\">\n"
        "<rect width=\"600\" height=\"800\" fill=\"#f4efe4\"/>\n"
        "<rect x=\"30\" y=\"30\" width=\"540\" height=\"740\" fill=\"none\" stroke=\"#8a6a44\" "
        "stroke-width=\"4\"/>\n";
    const int lineHeight = 72;
    // Centres the block near y=360, plus 48 for the baseline: five lines start at 360 − 180 + 48 =
    // 228, one line at 372.
    int y = 360 - static_cast<int>(lines.size()) * lineHeight / 2 + 48;
    for (const std::string& line : lines) {
        svg += "<text x=\"300\" y=\"" + std::to_string(y) +
               "\" font-size=\"60\" font-family=\"serif\" text-anchor=\"middle\" fill=\"#3a2816\">";
        appendEscaped(svg, line);
        svg += "</text>\n";
        y += lineHeight;
    }
    if (!author.empty()) {
        const std::vector<std::string> authorChars = characters(author);
        std::string shown;
        // The author line shows at most 14 characters and gets an ellipsis when more were cut.
        for (std::size_t k = 0; k < authorChars.size() && k < 14; ++k) shown += authorChars[k];
        if (authorChars.size() > 14) shown += "…";
        svg +=
            "<text x=\"300\" y=\"660\" font-size=\"34\" font-family=\"serif\" text-anchor=\"middle\" "
            "fill=\"#5a4632\">";
        appendEscaped(svg, shown);
        svg += "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

std::string fileName(int n) {
    char buffer[32];
    // Zero-padded to five digits: 1 gives "text/s00001.xhtml", so the names sort in reading order.
    std::snprintf(buffer, sizeof buffer, "text/s%05d.xhtml", n);
    return buffer;
}

std::uint16_t dosTime(const std::tm& t) {
    // Zip's DOS time keeps seconds in two-second steps: 14:35:47 becomes hour 14, minute 35, field
    // 23.
    return static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

std::uint16_t dosDate(const std::tm& t) {
    // DOS dates count years from 1980 in seven bits, so an earlier year is raised to 1980.
    const int year = std::max(1980, t.tm_year + 1900);
    return static_cast<std::uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

std::tm utc(std::time_t when) { return platform::utcTime(when); }

}  // namespace

std::string_view pictureMediaType(std::string_view bytes) {
    // Judged by signature only: the eight-byte PNG header or the JPEG start marker followed by FF.
    // Anything else gives an empty view.
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    return {};
}

bool usableCover(std::string_view bytes) {
    // A picture must both carry a known signature and decode; a truncated PNG passes the first
    // test but not the second.
    return !pictureMediaType(bytes).empty() && picture::decodePicture(bytes).has_value();
}

std::string stableIdentifier(std::string_view title, std::string_view author) {
    // Two FNV-1a hashes of "title NUL author", made into a name-based UUID
    // (version 5 layout, variant 1).
    const auto fnv = [&](std::uint64_t hash) {
        const auto mix = [&](std::string_view s) {
            for (const char c : s) {
                hash ^= static_cast<unsigned char>(c);
                hash *= 0x100000001B3ULL;
            }
        };
        mix(title);
        mix(std::string_view("\0", 1));
        mix(author);
        return hash;
    };
    std::uint64_t hi = fnv(0xCBF29CE484222325ULL);
    // The second hash starts from the first one's offset basis with its halves swapped, so the two
    // 64-bit halves differ.
    std::uint64_t lo = fnv(0x84222325CBF29CE4ULL);
    // Bits 12–15 of hi become the version nibble 5 at the top of the third group; the top two bits
    // of lo become 10, the variant, at the top of the fourth group.
    hi = (hi & ~0xF000ULL) | 0x5000ULL;
    lo = (lo & ~(0xC0ULL << 56)) | (0x80ULL << 56);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "urn:uuid:%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return buffer;
}

namespace {

// Text given from outside (a title typed on a command line) that is not
// UTF-8 would make the XML unreadable: its stray bytes become U+FFFD.
EpubDetails wellFormed(EpubDetails details) {
    // Only a field that fails the UTF-8 check is rebuilt: the UTF-8 Decoder keeps every valid
    // sequence and writes one U+FFFD per bad byte, including a sequence cut off at the end.
    for (std::string* s : {&details.title, &details.author, &details.introduction}) {
        if (validUtf8(*s, true)) continue;
        Decoder decoder(Encoding::utf8);
        std::string out;
        decoder.decode(*s, out);
        decoder.finish(out);
        *s = std::move(out);
    }
    return details;
}

}  // namespace

// identifier_ and zip_ read details_ after it has been cleaned, which holds only while details_ is
// declared before them in the class.
EpubWriter::EpubWriter(int fd, EpubDetails details)
    : details_(wellFormed(std::move(details))),
      identifier_(stableIdentifier(details_.title, details_.author)),
      zip_(fd, dosTime(utc(details_.modified)), dosDate(utc(details_.modified))) {
    writeFixedFiles();
}

EpubWriter::~EpubWriter() = default;

void EpubWriter::writeFixedFiles() {
    // The mimetype entry comes first and uncompressed, as the EPUB container format requires, so
    // readers can recognise the file by its leading bytes.
    zip_.addStored("mimetype", "application/epub+zip");
    zip_.addDeflated("META-INF/container.xml",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                     "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" "
                     "media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n");
    zip_.addDeflated("OEBPS/style.css", kStyle);

    // coverLeftOut_ is set only when a cover was given and fails; an empty cover also yields no
    // media type, so both cases fall through to the drawn SVG.
    coverLeftOut_ = !details_.cover.empty() && !usableCover(details_.cover);
    coverType_ = coverLeftOut_ ? std::string() : std::string(pictureMediaType(details_.cover));
    if (coverType_.empty()) {
        coverType_ = "image/svg+xml";
        coverHref_ = "images/cover.svg";
        zip_.addDeflated("OEBPS/" + coverHref_, drawnCover(details_.title, details_.author));
    } else {
        coverHref_ = coverType_ == "image/png" ? "images/cover.png" : "images/cover.jpg";
        // Pictures are compressed already.
        zip_.addStored("OEBPS/" + coverHref_, details_.cover);
    }
    // The cover page sits in text/, so the picture is reached through "../"; the title doubles as
    // the alt text.
    std::string page = "<div class=\"cover\"><img src=\"../" + coverHref_ + "\" alt=\"";
    appendEscaped(page, details_.title);
    page += "\"/></div>\n";
    zip_.addDeflated("OEBPS/text/cover.xhtml", xhtmlDocument(details_.title, page));
    // Nothing keeps the picture's bytes past this point.
    details_.cover.clear();
    details_.cover.shrink_to_fit();
}

void EpubWriter::line(std::string_view text) {
    // A heading never becomes a paragraph: it opens a section, and its own text is written as the
    // h1 or h2.
    const Heading heading = classifyLine(text);
    if (heading.kind != HeadingKind::none) {
        startSection(heading);
        return;
    }
    const std::string_view paragraph = trimLine(text);
    if (paragraph.empty()) return;
    // The first paragraph of a file names it: the book title while still before any heading, else
    // the title of the section it continues.
    if (body_.empty()) fileTitle_ = inOpening_ ? details_.title : sectionTitle_;
    fileHasOpening_ = fileHasOpening_ || inOpening_;
    body_ += "<p>";
    appendEscaped(body_, paragraph);
    body_ += "</p>\n";
    // A file is cut at kPartBytes even in the middle of a chapter, keeping each XHTML file
    // bounded.
    if (body_.size() >= kPartBytes) flushFile();
}

void EpubWriter::startSection(const Heading& heading) {
    // Short chapters share a file; a file well filled starts the next one
    // at a chapter.
    if (body_.size() >= kPartBytes / 2) flushFile();
    if (inOpening_) {
        inOpening_ = false;
        // The opening's files: those written, and this one when it holds the
        // opening's last lines.
        std::vector<std::string> opening = openingFiles_;
        // The file that holds the opening's last lines is still unwritten; nextFile_ is the name
        // it will get at the next flush.
        if (fileHasOpening_) opening.push_back(fileName(nextFile_));
        for (std::size_t i = 0; i < opening.size(); ++i) {
            // One opening file is listed as "开篇"; several are numbered "开篇 第 N 部分" from 1.
            toc_.push_back({opening.size() == 1 ? std::string("开篇") : "开篇 第 " + std::to_string(i + 1) + " 部分",
                            opening[i], 0});
        }
    }
    ++headings_;
    int level = 0;
    // A volume is level 0 and opens nesting; a chapter after it is level 1; any other heading is
    // level 0 and ends the volume. For example, 卷一, 第一章, 后记 give levels 0, 1, 0.
    if (heading.kind == HeadingKind::volume) {
        inVolume_ = true;
    } else if (heading.kind == HeadingKind::chapter) {
        level = inVolume_ ? 1 : 0;
    } else {
        inVolume_ = false;
    }
    const std::string id = "c" + std::to_string(headings_);
    // A heading that opens its file is the file; one further down, its anchor.
    toc_.push_back({heading.text, fileName(nextFile_) + (body_.empty() ? "" : "#" + id), level});
    if (body_.empty()) fileTitle_ = heading.text;
    sectionTitle_ = heading.text;
    const char* tag = heading.kind == HeadingKind::volume ? "h1" : "h2";
    body_ += std::string("<") + tag + " id=\"" + id + "\">";
    appendEscaped(body_, heading.text);
    body_ += std::string("</") + tag + ">\n";
}

void EpubWriter::flushFile() {
    if (body_.empty()) return;
    // The file number only advances when a file is actually written, since an empty body returns
    // early, so the spine has no gaps.
    const std::string href = fileName(nextFile_++);
    zip_.addDeflated("OEBPS/" + href, xhtmlDocument(fileTitle_, body_));
    spine_.push_back(href);
    if (fileHasOpening_) openingFiles_.push_back(href);
    fileHasOpening_ = false;
    body_.clear();
}

bool EpubWriter::finish() {
    flushFile();
    if (inOpening_) {
        // No heading at all: the parts are the table of contents.
        if (openingFiles_.empty()) {
            // An empty book still needs a page to open.
            fileTitle_ = details_.title;
            fileHasOpening_ = true;
            // Giving the empty book a title page keeps the spine from holding only the cover.
            body_ = "<h1>" + escaped(details_.title) + "</h1>\n";
            flushFile();
        }
        for (std::size_t i = 0; i < openingFiles_.size(); ++i) {
            // A single file is listed under the book title; several become "第 N 部分".
            toc_.push_back({openingFiles_.size() == 1 ? details_.title : "第 " + std::to_string(i + 1) + " 部分",
                            openingFiles_[i], 0});
        }
    }
    zip_.addDeflated("OEBPS/nav.xhtml", navDocument());
    zip_.addDeflated("OEBPS/toc.ncx", ncxDocument());
    zip_.addDeflated("OEBPS/content.opf", packageDocument());
    // The result is the zip's own success; every entry before it is queued without a check.
    return zip_.finish();
}

std::string EpubWriter::packageDocument() const {
    const std::tm t = utc(details_.modified);
    char modified[64];
    // dcterms:modified wants UTC in the form 2020-01-31T08:05:09Z, with no fractional seconds.
    std::snprintf(modified, sizeof modified, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string opf =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
        "xml:lang=\"zh\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    opf += "<dc:identifier id=\"book-id\">" + identifier_ + "</dc:identifier>\n";
    opf += "<dc:title>" + escaped(details_.title) + "</dc:title>\n";
    if (!details_.author.empty()) opf += "<dc:creator>" + escaped(details_.author) + "</dc:creator>\n";
    opf += "<dc:language>zh</dc:language>\n";
    if (!details_.introduction.empty())
        opf += "<dc:description>" + escaped(details_.introduction) + "</dc:description>\n";
    opf += std::string("<meta property=\"dcterms:modified\">") + modified + "</meta>\n";
    // For readers that look for the EPUB 2 form.
    opf += "<meta name=\"cover\" content=\"cover-image\"/>\n</metadata>\n<manifest>\n";
    opf += "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    opf += "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";
    opf += "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
    opf += "<item id=\"cover-image\" href=\"" + coverHref_ + "\" media-type=\"" + coverType_ +
           "\" properties=\"cover-image\"/>\n";
    opf += "<item id=\"cover\" href=\"text/cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    // Spine files get ids s1, s2, … by position here, separate from their file numbers; the spine
    // repeats that order after the cover page.
    for (std::size_t i = 0; i < spine_.size(); ++i)
        opf += "<item id=\"s" + std::to_string(i + 1) + "\" href=\"" + spine_[i] +
               "\" media-type=\"application/xhtml+xml\"/>\n";
    opf += "</manifest>\n<spine toc=\"ncx\">\n<itemref idref=\"cover\"/>\n";
    for (std::size_t i = 0; i < spine_.size(); ++i) opf += "<itemref idref=\"s" + std::to_string(i + 1) + "\"/>\n";
    opf += "</spine>\n</package>\n";
    return opf;
}

std::string EpubWriter::navDocument() const {
    std::string nav(kXhtmlHead);
    nav += "目录</title>\n</head>\n<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n";
    for (std::size_t i = 0; i < toc_.size(); ++i) {
        const TocEntry& e = toc_[i];
        nav += "<li><a href=\"" + e.href + "\">" + escaped(e.title) + "</a>";
        // A level-1 entry nests under the level-0 entry before it. For volume, chapter, chapter,
        // epilogue, the volume leaves its li open with a new ol, and the second chapter closes
        // that ol and the volume's li.
        const bool childFollows = i + 1 < toc_.size() && toc_[i + 1].level > e.level;
        const bool lastChild = e.level == 1 && (i + 1 == toc_.size() || toc_[i + 1].level == 0);
        if (childFollows) {
            nav += "\n<ol>\n";
            continue;
        }
        nav += "</li>\n";
        if (lastChild) nav += "</ol>\n</li>\n";
    }
    nav += "</ol>\n</nav>\n</body>\n</html>\n";
    return nav;
}

std::string EpubWriter::ncxDocument() const {
    std::string ncx =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"zh\">\n<head>\n";
    bool nested = false;
    // The NCX declares depth 2 only when some entry is level 1.
    for (const TocEntry& e : toc_) nested = nested || e.level > 0;
    ncx += "<meta name=\"dtb:uid\" content=\"" + identifier_ + "\"/>\n";
    ncx += std::string("<meta name=\"dtb:depth\" content=\"") + (nested ? "2" : "1") + "\"/>\n";
    ncx += "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n";
    ncx += "</head>\n<docTitle><text>" + escaped(details_.title) + "</text></docTitle>\n<navMap>\n";
    for (std::size_t i = 0; i < toc_.size(); ++i) {
        const TocEntry& e = toc_[i];
        const std::string n = std::to_string(i + 1);
        // playOrder follows the entry's place in toc_, which is reading order, since entries are
        // appended as the text passes.
        ncx += "<navPoint id=\"p" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" + escaped(e.title) +
               "</text></navLabel><content src=\"" + e.href + "\"/>";
        const bool childFollows = i + 1 < toc_.size() && toc_[i + 1].level > e.level;
        // Nesting works as in navDocument: a child list stays open inside its parent navPoint
        // until the last level-1 entry closes both.
        const bool lastChild = e.level == 1 && (i + 1 == toc_.size() || toc_[i + 1].level == 0);
        if (childFollows) {
            ncx += "\n";
            continue;
        }
        ncx += "</navPoint>\n";
        if (lastChild) ncx += "</navPoint>\n";
    }
    ncx += "</navMap>\n</ncx>\n";
    return ncx;
}

}  // namespace kestrune::book
