// Reading a descriptor: TOML through toml++ (header-only here, the one file
// that includes it), every field checked before anything is kept.
#include "sources/site_descriptor.h"

#define TOML_HEADER_ONLY 1
// Formatters are turned off because the code here only parses TOML and never prints a document
// back.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <set>

#include "match/regex_matcher.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::sources {

namespace {

// A fault found while reading: where, which field, why.
struct Fault {
    // The source line of the offending node, or 1 when there is none; parseSiteDescriptor joins
    // line, field and reason as "file:line: field: reason".
    long line;
    std::string field;
    std::string reason;
};

long lineOf(const toml::node* node) { return node != nullptr ? static_cast<long>(node->source().begin.line) : 1; }

// One table of the file being read, with the path that names its fields.
class Reader {
public:
    // The reader holds a reference to table, so the toml::table it was made from must outlive it;
    // an empty path marks the document's top level.
    Reader(const toml::table& table, std::string path) : table_(table), path_(std::move(path)) {}

    // Builds the dotted field name used in messages: with path "search.entry" and key "title" it
    // gives "search.entry.title", and at top level just "title".
    std::string field(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }
    // Every check reports by throwing Fault, which parseSiteDescriptor catches; the line is the
    // key's own when the key is present, else the table's, so a missing key points at the table
    // that lacks it.
    [[noreturn]] void fail(std::string_view key, std::string reason) const {
        const toml::node* node = table_.get(key);
        throw Fault{node != nullptr ? lineOf(node) : lineOf(&table_), field(key), std::move(reason)};
    }
    const toml::node* node(std::string_view key) const { return table_.get(key); }

    // An absent key gives nullopt; a key that is present but holds no string is a fault, never
    // passed over.
    std::optional<std::string> optionalText(std::string_view key) const {
        const toml::node* n = node(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_string()) fail(key, "must be a text");
        return n->value<std::string>();
    }
    // Presence is tested first so a missing key reads "missing" rather than a type fault; after
    // that the dereference cannot be empty.
    std::string text(std::string_view key) const {
        if (node(key) == nullptr) fail(key, "missing");
        return *optionalText(key);
    }
    // Only TOML integers pass; a value such as 2.0 is refused as not a whole number.
    std::optional<long long> optionalNumber(std::string_view key) const {
        const toml::node* n = node(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_integer()) fail(key, "must be a whole number");
        return n->value<long long>();
    }
    // otherwise is used only when the key is absent; a value of the wrong type is a fault and is
    // never replaced by it.
    bool flag(std::string_view key, bool otherwise) const {
        const toml::node* n = node(key);
        if (n == nullptr) return otherwise;
        if (!n->is_boolean()) fail(key, "must be true or false");
        return *n->value<bool>();
    }
    // A required sub-table, returned as a Reader whose path extends this one, so faults inside it
    // name the full dotted field.
    Reader table(std::string_view key) const {
        const toml::node* n = node(key);
        if (n == nullptr) fail(key, "missing");
        if (!n->is_table()) fail(key, "must be a table");
        return Reader(*n->as_table(), field(key));
    }
    // A required array; callers check the type of each item themselves.
    const toml::array& array(std::string_view key) const {
        const toml::node* n = node(key);
        if (n == nullptr) fail(key, "missing");
        if (!n->is_array()) fail(key, "must be an array");
        return *n->as_array();
    }
    // An optional list of texts: absent gives an empty list, present must be an array of strings
    // only; each item is converted from UTF-8 to GBK, and a fault points at the line of the
    // offending item.
    std::vector<std::string> texts(std::string_view key) const {
        std::vector<std::string> out;
        if (node(key) == nullptr) return out;
        for (const toml::node& item : array(key)) {
            if (!item.is_string()) throw Fault{lineOf(&item), field(key), "must hold texts only"};
            out.push_back(text::gbkFromUtf8(*item.value<std::string>()));
        }
        return out;
    }
    const toml::table& raw() const { return table_; }
    const std::string& path() const { return path_; }

private:
    const toml::table& table_;
    std::string path_;
};

// An address form: a path after the root, or a placeholder that stands for
// one. Anything else (another scheme, another host) is refused.
std::string address(const Reader& r, std::string_view key, std::initializer_list<std::string_view> starts) {
    // A leading "/" passes, as does any of the starts the caller allows, such as "{category}" for
    // a placeholder that stands for a whole path.
    const std::string value = r.text(key);
    if (value.starts_with("/")) return value;
    for (std::string_view start : starts)
        if (value.starts_with(start)) return value;
    // A value with a colon gets the sharper message because it looks like an address with its own
    // scheme; fail always throws, so the function never runs off its end.
    if (value.find(':') != std::string::npos)
        r.fail(key, "\"" + value + "\" is not a path after the root (an address of its own is not allowed)");
    r.fail(key, "\"" + value + "\" must begin with \"/\"");
}

// Every "{NAME}" in text is one of allowed.
void checkPlaceholders(const Reader& r, std::string_view key, const std::string& text,
                       std::initializer_list<std::string_view> allowed) {
    // Each "{" is paired with the next "}" and the name between must be one of allowed:
    // "/s?q={text}&p={page}" passes with text and page allowed, while "{pg}" is an unknown
    // placeholder.
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) r.fail(key, "\"{\" without \"}\"");
        const std::string_view name(text.data() + open + 1, close - open - 1);
        bool known = false;
        for (std::string_view a : allowed) known = known || a == name;
        if (!known) r.fail(key, "unknown placeholder {" + std::string(name) + "}");
    }
}

// Placeholders are checked on the UTF-8 text as read; only then is the value converted to GBK and
// kept.
std::string addressWith(const Reader& r, std::string_view key, std::initializer_list<std::string_view> starts,
                        std::initializer_list<std::string_view> allowed) {
    std::string value = address(r, key, starts);
    checkPlaceholders(r, key, value, allowed);
    return text::gbkFromUtf8(value);
}

// Whether patterns are compiled to check them (a thread's one read at a time).
thread_local bool checkPatterns = true;

// The pattern's groups as the matcher compiles it; a fault when it does not,
// or when it can match the empty text: the scan then finds a match at every
// character of the page (a row for each, on a listing).
int groupsOf(const Reader& r, std::string_view key, const SitePattern& p) {
    // With checks off, as for the built-in descriptors, the group count is unknown, so the largest
    // int is returned and checkGroup accepts any group from 1 up.
    if (!checkPatterns) return std::numeric_limits<int>::max();
    // A fixed loopback address fills {root} so the pattern can be compiled as it will be once a
    // real root is put in.
    const std::string compiled = p.withRoot("http://127.0.0.1:1");
    const std::optional<int> groups = match::patternGroupCount(compiled, p.multiline, p.quotePlaceholder);
    if (!groups) r.fail(key, "the pattern does not compile");
    // A pattern whose empty match cannot be decided (nullopt) is let through; only a definite yes
    // is refused.
    if (match::patternMatchesEmpty(compiled, p.multiline, p.quotePlaceholder).value_or(false))
        r.fail(key, "the pattern can match the empty text");
    return *groups;
}

// Groups count from 1, so group 0, the whole match, is refused; with 2 groups, group 3 fails with
// "(it has 2 groups)".
void checkGroup(const Reader& r, std::string_view key, int group, int groups) {
    if (group < 1 || group > groups)
        r.fail(key, "group " + std::to_string(group) + " is not in the pattern (it has " + std::to_string(groups) +
                        (groups == 1 ? " group)" : " groups)"));
}

// The pattern text is kept in GBK, the name falls back to the dotted path, multiline defaults to
// true, and the group, 1 unless given, is checked against the count the matcher compiles.
SitePattern patternAt(const Reader& r) {
    SitePattern p;
    p.field = r.path();
    p.text = text::gbkFromUtf8(r.text("pattern"));
    p.name = r.optionalText("name").value_or(r.path());
    p.multiline = r.flag("multiline", true);
    p.quotePlaceholder = r.flag("quote_placeholder", false);
    // The default 0 makes pagesFor return the number unchanged.
    p.booksPerPage = r.optionalNumber("books_per_page").value_or(0);
    if (p.booksPerPage < 0) r.fail("books_per_page", "must not be negative");
    p.zeroIsNone = r.flag("zero_is_none", false);
    const int groups = groupsOf(r, "pattern", p);
    p.group = static_cast<int>(r.optionalNumber("group").value_or(1));
    checkGroup(r, "group", p.group, groups);
    return p;
}

SitePattern pattern(const Reader& r, std::string_view key) { return patternAt(r.table(key)); }

// A required, non-empty array of pattern tables; each element's path carries its index, as in
// "listing.pages[1]", so a fault names which pattern.
std::vector<SitePattern> patterns(const Reader& r, std::string_view key) {
    std::vector<SitePattern> out;
    const toml::array& list = r.array(key);
    if (list.empty()) r.fail(key, "holds no pattern");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = r.field(key) + "[" + std::to_string(i) + "]";
        if (!list[i].is_table()) throw Fault{lineOf(&list[i]), field, "must be a table"};
        out.push_back(patternAt(Reader(*list[i].as_table(), field)));
    }
    return out;
}

// A cell takes its value from exactly one of a match group, a fixed text or the root; giving none
// or more than one is reported against "group". Deletions, cleanup steps and the default are
// optional.
CellRule cell(const Reader& r, int groups) {
    CellRule c;
    const bool hasGroup = r.node("group") != nullptr;
    const bool hasText = r.node("text") != nullptr;
    const bool fromRoot = r.flag("root", false);
    if (int(hasGroup) + int(hasText) + int(fromRoot) != 1) r.fail("group", "give one of group, text or root = true");
    if (hasGroup) {
        c.from = CellRule::From::group;
        c.group = static_cast<int>(*r.optionalNumber("group"));
        checkGroup(r, "group", c.group, groups);
    } else if (hasText) {
        c.from = CellRule::From::text;
        c.text = text::gbkFromUtf8(r.text("text"));
    } else {
        c.from = CellRule::From::root;
    }
    c.deletions = r.texts("delete");
    // The names are compared after GBK conversion, which leaves these ASCII names as they are; an
    // unknown one is converted back to UTF-8 for the message.
    for (const std::string& step : r.texts("cleanup")) {
        if (step == "listing-text") {
            c.cleanups.push_back(Cleanup::listingText);
        } else if (step == "no-spaces") {
            c.cleanups.push_back(Cleanup::noSpaces);
        } else {
            r.fail("cleanup", "unknown cleanup \"" + text::utf8FromGbk(step) + "\" (listing-text or no-spaces)");
        }
    }
    if (std::optional<std::string> d = r.optionalText("default")) c.fallback = text::gbkFromUtf8(*d);
    return c;
}

// The entry's pattern is read, then one cell table for each column name, every cell's group
// checked against this pattern's group count.
EntryRule entry(const Reader& parent, std::string_view key) {
    const Reader r = parent.table(key);
    EntryRule e;
    e.pattern = patternAt(r);
    // The count is computed again here because patternAt checks the pattern's own group but does
    // not keep the count.
    const int groups = groupsOf(r, "pattern", e.pattern);
    for (std::size_t i = 0; i < kColumnNames.size(); ++i) e.cells[i] = cell(r.table(kColumnNames[i]), groups);
    return e;
}

// charset defaults to gbk; only the two exact lower-case names are known, and fail throws for
// anything else, so the end is never reached.
Charset charset(const Reader& r) {
    const std::string name = r.optionalText("charset").value_or("gbk");
    if (name == "gbk") return Charset::gbk;
    if (name == "utf-8") return Charset::utf8;
    r.fail("charset", "unknown charset \"" + name + "\" (gbk or utf-8)");
}

// The body may use {text} only; both page bounds default to the smallest long long when absent.
SearchForm form(const Reader& parent, std::string_view key) {
    const Reader r = parent.table(key);
    SearchForm f;
    f.body = r.text("body");
    checkPlaceholders(r, "body", f.body, {"text"});
    f.body = text::gbkFromUtf8(f.body);
    f.singlePageMin = r.optionalNumber("single_page_min").value_or(std::numeric_limits<long long>::min());
    f.singlePageMax = r.optionalNumber("single_page_max").value_or(std::numeric_limits<long long>::min());
    return f;
}

// A root name: a known one, or one this file gives a value.
std::string rootName(const Reader& r, std::string_view key, const SiteDescriptor& d) {
    // A name passes when it is a known site root or is given under this file's [roots], so [roots]
    // must be read before any call here, as read does.
    const std::string name = r.text(key);
    if (siteRootNamed(name)) return name;
    for (const auto& [given, url] : d.roots)
        if (given == name) return name;
    r.fail(key, "no root \"" + name + "\" (give its address under [roots])");
}

// The fields common to every flow are read first, then those the chosen flow needs; fields of
// other flows are not looked at. Every flow ends with the entry table.
void readSearch(const Reader& top, SiteDescriptor& d) {
    const Reader r = top.table("search");
    SiteDescriptor::Search& s = d.search;
    const std::string flow = r.text("flow");
    const long long minimum = r.optionalNumber("min_keyword_bytes").value_or(0);
    if (minimum < 0) r.fail("min_keyword_bytes", "must not be negative");
    s.minKeywordBytes = static_cast<std::size_t>(minimum);
    s.scopeFilter = r.flag("scope_filter", false);
    s.messagesAfterEntry = r.flag("messages_after_entry", false);
    // pages_in_flight defaults to 1 and must lie from 1 to kMaxPagesInFlight.
    const long long inFlight = r.optionalNumber("pages_in_flight").value_or(1);
    if (inFlight < 1 || inFlight > kMaxPagesInFlight)
        r.fail("pages_in_flight", "must be from 1 to " + std::to_string(kMaxPagesInFlight));
    s.pagesInFlight = static_cast<int>(inFlight);
    if (flow == "paged-query") {
        s.flow = SearchFlow::pagedQuery;
        // paged-query: the query may use {text}, and result_page may use both {text} and {page}.
        s.query = addressWith(r, "query", {}, {"text"});
        s.resultPage = addressWith(r, "result_page", {}, {"text", "page"});
        s.lastPage = pattern(r, "last_page");
    } else if (flow == "form-with-search-id") {
        s.flow = SearchFlow::formWithSearchId;
        s.form = addressWith(r, "form", {}, {});
        s.body = r.text("body");
        checkPlaceholders(r, "body", s.body, {"text"});
        s.body = text::gbkFromUtf8(s.body);
        s.charset = charset(r);
        s.resultPage = addressWith(r, "result_page", {}, {"index", "search_id"});
        s.hitCount = pattern(r, "hit_count");
        s.searchId = pattern(r, "search_id");
    } else if (flow == "title-and-author-forms") {
        s.flow = SearchFlow::titleAndAuthorForms;
        s.form = addressWith(r, "form", {}, {});
        s.charset = charset(r);
        s.titleForm = form(r, "title_form");
        s.authorForm = form(r, "author_form");
        // Only this flow lets result_page begin with {last_page_prefix} in place of "/".
        s.resultPage = addressWith(r, "result_page", {"{last_page_prefix}"}, {"last_page_prefix", "index"});
        s.lastPage = pattern(r, "last_page");
        s.hitCount = pattern(r, "hit_count");
    } else {
        r.fail("flow", "unknown flow \"" + flow + "\" (paged-query, form-with-search-id or title-and-author-forms)");
    }
    s.entry = entry(r, "entry");
}

void readListing(const Reader& top, SiteDescriptor& d) {
    const Reader r = top.table("listing");
    // Listing addresses may begin with {category}; first_page is optional and, unlike page, may
    // not use {page}.
    d.listing.page = addressWith(r, "page", {"{category}"}, {"category", "page"});
    if (r.node("first_page") != nullptr)
        d.listing.firstPage = addressWith(r, "first_page", {"{category}"}, {"category"});
    d.listing.pages = patterns(r, "pages");
    d.listing.entry = entry(r, "entry");
}

void readFile(const Reader& top, SiteDescriptor& d) {
    const Reader r = top.table("file");
    SiteDescriptor::File& f = d.file;
    const std::string flow = r.text("flow");
    // The file flow uses its own "root" when given, else the site's root; rootName looks in
    // d.roots, so this runs after the top level has read [roots].
    f.rootName = r.node("root") != nullptr ? rootName(r, "root", d) : d.rootName;
    if (flow == "download-page-link") {
        f.flow = FileFlow::downloadPageLink;
        f.page = addressWith(r, "page", {}, {"path", "title"});
        f.link = pattern(r, "link");
    } else if (flow == "address-from-title") {
        f.flow = FileFlow::addressFromTitle;
        f.address = addressWith(r, "address", {}, {"title", "path"});
    } else if (flow == "two-pages-and-redirect") {
        f.flow = FileFlow::twoPagesAndRedirect;
        f.bookPage = addressWith(r, "book_page", {"{path}"}, {"path"});
        f.downloadPage = pattern(r, "download_page");
        f.link = pattern(r, "link");
        // extension defaults to ".rar".
        f.extension = r.optionalText("extension").value_or(".rar");
    } else {
        r.fail("flow",
               "unknown flow \"" + flow + "\" (download-page-link, address-from-title or two-pages-and-redirect)");
    }
}

// The top level is read in a fixed order: id, name, roots, root, categories, search, listing,
// details.covers, file, then the roots check. Roots come before root because rootName looks names
// up in d.roots.
SiteDescriptor read(const toml::table& doc) {
    const Reader top(doc, "");
    SiteDescriptor d;
    d.id = top.text("id");
    // id must be non-empty and hold only lower-case ASCII letters, digits, "-" or "_": "my-site_2"
    // passes, while "My.Site" fails.
    if (d.id.empty() || d.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos)
        top.fail("id", "must be lower-case letters, digits, \"-\" or \"_\"");
    d.name = text::gbkFromUtf8(top.text("name"));
    if (d.name.empty()) top.fail("name", "must not be empty");

    if (top.node("roots") != nullptr) {
        const Reader roots = top.table("roots");
        // Each key of [roots] names a root; its value must be a text that siteRootProblem accepts,
        // and the pairs are kept in the table's iteration order.
        for (const auto& [key, value] : roots.raw()) {
            const std::string name(key.str());
            if (!value.is_string()) roots.fail(name, "must be a text (the root's address)");
            const std::string url = *value.value<std::string>();
            if (std::optional<std::string> problem = siteRootProblem(url))
                roots.fail(name, "\"" + url + "\": " + *problem);
            d.roots.emplace_back(name, url);
        }
    }
    d.rootName = rootName(top, "root", d);

    const toml::array& categories = top.array("categories");
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const std::string field = "categories[" + std::to_string(i) + "]";
        if (!categories[i].is_table()) throw Fault{lineOf(&categories[i]), field, "must be a table"};
        const Reader c(*categories[i].as_table(), field);
        // A category path must begin with "/" and may use no placeholder.
        d.categories.push_back({text::gbkFromUtf8(c.text("name")), addressWith(c, "path", {}, {})});
    }
    readSearch(top, d);
    readListing(top, d);
    d.covers = patterns(top.table("details"), "covers");
    readFile(top, d);
    // A descriptor gives addresses only to the roots its own source uses:
    // another source's root set here would send that source's requests
    // elsewhere while it still reads as the built-in.
    for (const auto& [name, url] : d.roots) {
        // Each given root must be the site's root or its file root. With root "a", file root "b"
        // and a given root "c", the fault reads "(it uses a, b)"; when the two are the same, one
        // name is listed.
        if (name == d.rootName || name == d.file.rootName) continue;
        const std::string uses = d.file.rootName == d.rootName ? d.rootName : d.rootName + ", " + d.file.rootName;
        // top.table("roots") does not fail here: d.roots has entries only when [roots] was read as
        // a table.
        top.table("roots").fail(name, "not a root this source uses (it uses " + uses + ")");
    }
    return d;
}

// What the file's shape allows before toml++ reads it: toml++ follows a
// dotted key or a nesting of arrays and tables by recursion, and a file of a
// few hundred kilobytes of "a.a.a…" or "[[[[…" runs it off the end of the
// stack. No descriptor needs more than a few levels of either.
std::optional<Fault> shapeFault(std::string_view text) {
    // The size is checked first, so a text over the cap is never scanned.
    if (text.size() > kMaxDescriptorBytes) return Fault{1, "file", oversizeReason(text.size())};
    long line = 1;
    std::size_t depth = 0;  // open "[" and "{" outside strings and comments
    std::size_t parts = 1;  // parts of the key being read ("a.b.c": 3)
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A new line starts a new key, so the count of dotted parts resets.
        if (c == '\n') {
            ++line;
            parts = 1;
        } else if (c == '#') {
            // A comment runs to the end of its line.
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            // A string: skipped whole, so brackets and dots inside it count
            // for nothing. Basic strings ('"') take backslash escapes; a
            // string opened by three quotes may span lines and ends at the
            // first run of three or more (up to two more belong to it).
            const bool escapes = c == '"';
            // Three equal quotes open a multi-line string, and the index moves past all the
            // opening quotes.
            const bool multiline = i + 2 < text.size() && text[i + 1] == c && text[i + 2] == c;
            i += multiline ? 3 : 1;
            for (; i < text.size(); ++i) {
                const char d = text[i];
                if (d == '\n') {
                    if (!multiline) break;  // an unterminated string: toml++ stops there
                    ++line;
                } else if (escapes && d == '\\') {
                    // The escaped character is skipped; a backslash ending a
                    // line leaves the line to be counted.
                    if (i + 1 < text.size() && text[i + 1] != '\n') ++i;
                } else if (d == c) {
                    // The index moves to the last quote of the run so the outer loop resumes after
                    // it; a run of one or two quotes stays inside the string.
                    if (!multiline) break;
                    std::size_t run = 1;
                    while (i + run < text.size() && text[i + run] == c) ++run;
                    i += run - 1;
                    if (run >= 3) break;
                }
            }
            if (i < text.size() && text[i] == '\n') --i;  // counted by the loop above
        } else if (c == '[' || c == '{') {
            // Openers are counted without matching their kind against the closers; a table header
            // such as "[a]" also raises the depth by one while it is open.
            if (++depth > kMaxDescriptorDepth)
                return Fault{line, "syntax",
                             "arrays and tables nested more than " + std::to_string(kMaxDescriptorDepth) + " deep"};
            parts = 1;
        } else if (c == ']' || c == '}') {
            // A stray closer never takes the depth below zero.
            if (depth > 0) --depth;
            parts = 1;
        } else if (c == '=' || c == ',') {
            // After "=" or "," a new key or value begins; a number such as 1.5 then adds one part,
            // which the limit allows.
            parts = 1;
        } else if (c == '.') {
            // Outside strings a dot only joins the parts of a key (or stands
            // in a number, once, after "=").
            if (++parts > kMaxDescriptorDepth)
                return Fault{line, "syntax",
                             "a dotted key of more than " + std::to_string(kMaxDescriptorDepth) + " parts"};
        }
    }
    return std::nullopt;
}

}  // namespace

// The cap is shown in MiB by shifting right by 20, so a cap that is not a whole number of MiB
// shows rounded down.
std::string oversizeReason(unsigned long long bytes) {
    return std::to_string(bytes) + " bytes, more than a descriptor may hold (" +
           std::to_string(kMaxDescriptorBytes >> 20) + " MiB)";
}

std::optional<SiteDescriptor> parseSiteDescriptor(std::string_view text, const std::string& fileName,
                                                  std::string* error, PatternCheck check) {
    // The flag is set afresh by every parse, before anything is read, because groupsOf reads it
    // through the thread-local variable.
    checkPatterns = check == PatternCheck::compile;
    // Every refusal writes "file:line: field: reason" into *error when error is given, and returns
    // nullopt.
    const auto refuse = [&](long line, const std::string& field, const std::string& reason) {
        if (error != nullptr) *error = fileName + ":" + std::to_string(line) + ": " + field + ": " + reason;
        return std::nullopt;
    };
    // Three kinds of fault are handled in turn: shape faults before toml++ sees the text, toml++
    // parse errors with its own line and description, then the Fault thrown by read.
    if (const std::optional<Fault> f = shapeFault(text)) return refuse(f->line, f->field, f->reason);
    toml::table doc;
    try {
        doc = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        return refuse(static_cast<long>(e.source().begin.line), "syntax", std::string(e.description()));
    }
    try {
        SiteDescriptor d = read(doc);
        // On success the file name and a copy of the whole source text are kept with the
        // descriptor.
        d.fileName = fileName;
        d.sourceText = std::string(text);
        return d;
    } catch (const Fault& f) {
        return refuse(f.line, f.field, f.reason);
    }
}

// Every "{root}" in the pattern text is replaced by root.
std::string SitePattern::withRoot(std::string_view root) const { return text::replaceAll(text, "{root}", root); }

// Turns a count of books into pages, rounding up: with 20 per page, 45 books give 3, 40 give 2 and
// 5 give 1. Without a per-page size the number is returned as it stands; a count of 0 or less
// gives 0 with zeroIsNone, else 1.
long long SitePattern::pagesFor(long long number) const {
    if (booksPerPage <= 0) return number;
    if (number <= 0 && zeroIsNone) return 0;
    if (number < booksPerPage) return 1;
    return number / booksPerPage + (number % booksPerPage == 0 ? 0 : 1);
}

}  // namespace kestrune::sources
