// A book source as data: everything the program knows of one site — its
// name, roots, categories, address forms, patterns and the columns their
// groups fill, page-count rules, cover patterns, form bodies — read from a
// TOML descriptor (docs/sites.md). The procedures that use it are the flows
// of site_flows.h; nothing else knows a site.
//
// The built-in descriptors (data/sites/*.toml) are compiled in and parsed on
// first use, so a run that needs no site (--version) pays nothing. A user's
// own files replace a built-in of the same id or add a source; a set with
// any fault is refused whole, with one line "FILE:LINE: FIELD: REASON".
//
// Texts are GBK, as everywhere inside the program; patterns keep "{root}"
// until they run.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::sources {

// A pattern of a descriptor and how it is read.
struct SitePattern {
    std::string field;  // where it stands in its file ("listing.pages[0]")
    std::string name;   // what check-sources calls it
    std::string text;   // GBK, "{root}" standing for the root
    int group = 1;      // the capture group read
    bool multiline = true;
    bool quotePlaceholder = false;
    long long booksPerPage = 0;  // > 0: the number read counts books, pages hold this many
    bool zeroIsNone = false;     // with booksPerPage: no book, no page (else at least 1)

    // The pattern with the root put in, as the matcher takes it.
    std::string withRoot(std::string_view root) const;
    // The number of pages a number read by this pattern means (not bounded).
    long long pagesFor(long long number) const;
};

enum class Cleanup { listingText, noSpaces };

// One cell of a row: a group, a fixed text or the root; then deletions,
// cleanups and a default for an empty cell, in that order.
struct CellRule {
    enum class From { group, text, root };
    From from = From::text;
    int group = 0;
    std::string text;
    std::vector<std::string> deletions;
    std::vector<Cleanup> cleanups;
    std::optional<std::string> fallback;
};

// Column order of a result row.
inline constexpr std::array<std::string_view, 8> kColumnNames = {"introduction", "title", "author",  "size",
                                                                 "publisher",    "time",  "address", "path"};

struct EntryRule {
    SitePattern pattern;
    std::array<CellRule, 8> cells;
};

struct SiteCategory {
    std::string name;  // GBK
    std::string path;
};

enum class SearchFlow { pagedQuery, formWithSearchId, titleAndAuthorForms };
enum class FileFlow { downloadPageLink, addressFromTitle, twoPagesAndRedirect };
enum class Charset { gbk, utf8 };

struct SearchForm {
    std::string body;  // "{text}" for the encoded keyword
    long long singlePageMin = std::numeric_limits<long long>::min();
    long long singlePageMax = std::numeric_limits<long long>::min();
};

// The most result pages a descriptor may allow in flight at once.
inline constexpr long long kMaxPagesInFlight = 6;

struct SiteDescriptor {
    std::string id;
    std::string name;      // GBK
    std::string rootName;  // the root every address hangs under
    // Where it comes from: "built-in (data/sites/source0.toml)" or a path.
    std::string origin;
    std::string fileName;    // the file's name or path, as errors and reports give it
    std::string sourceText;  // the file as read (UTF-8), for export
    bool builtin = false;
    std::vector<std::pair<std::string, std::string>> roots;  // [roots]: name, URL
    std::vector<SiteCategory> categories;

    struct Search {
        SearchFlow flow = SearchFlow::pagedQuery;
        std::size_t minKeywordBytes = 0;
        bool scopeFilter = false;
        bool messagesAfterEntry = false;
        // Result pages under way at once: 1 (the default) asks for them one
        // after another; more puts that many side by side.
        int pagesInFlight = 1;
        std::string query;       // paged-query
        std::string resultPage;  // every flow
        std::string form;        // the form flows
        std::string body;        // form-with-search-id
        Charset charset = Charset::gbk;
        SearchForm titleForm, authorForm;  // title-and-author-forms
        std::optional<SitePattern> lastPage, hitCount, searchId;
        EntryRule entry;
    } search;

    struct Listing {
        std::string page;
        std::optional<std::string> firstPage;
        std::vector<SitePattern> pages;
        EntryRule entry;
    } listing;

    std::vector<SitePattern> covers;

    struct File {
        FileFlow flow = FileFlow::downloadPageLink;
        std::string rootName;  // the files' root (the site's when not given)
        std::string page;      // download-page-link
        std::string address;   // address-from-title
        std::string bookPage;  // two-pages-and-redirect
        std::optional<SitePattern> downloadPage, link;
        std::string extension;
    } file;
};

// A descriptor file holds at most this many bytes, and nests arrays and
// tables at most kMaxDescriptorDepth deep, with keys and table names of at
// most as many dotted parts (a built-in needs 3 of each); past either it is
// refused before the TOML reader sees it.
inline constexpr std::size_t kMaxDescriptorBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxDescriptorDepth = 32;
// Why a file of this many bytes is refused: "N bytes, more than …".
std::string oversizeReason(unsigned long long bytes);

// Parses one descriptor. fileName names it in errors. On a fault, nullopt
// and *error holds "FILE:LINE: FIELD: REASON". Patterns are compiled to
// check them and their groups unless told not to (the built-ins, checked by
// the tests: compiling every pattern at start would cost a window's start
// several milliseconds).
enum class PatternCheck { compile, skip };
std::optional<SiteDescriptor> parseSiteDescriptor(std::string_view text, const std::string& fileName,
                                                  std::string* error, PatternCheck check = PatternCheck::compile);

// The folder of the user's own descriptors: sites in the settings folder
// (ui::configDirectory); empty when there is none.
std::string userSitesDirectory();

// The built-in descriptors, read once (they are data of the program).
const std::vector<SiteDescriptor>& builtinSites();

// The built-in descriptor files: name ("source0.toml") and text (UTF-8).
struct BuiltinSiteFile {
    std::string_view name;
    std::string_view text;
};
const std::vector<BuiltinSiteFile>& builtinSiteFiles();

}  // namespace kestrune::sources
