#include "book/book_head.h"

#include <array>
#include <optional>

#include "book/headings.h"

namespace kestrune::book {

namespace {

constexpr std::size_t kLongestTitle = 50;   // characters
constexpr std::size_t kLongestAuthor = 30;  // characters

std::size_t characterCount(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool eat(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool eatColon(std::string_view& s) { return eat(s, "：") || eat(s, ":"); }

// "书名：T", "书　名 : T": what follows a two-character label and its colon,
// trimmed; nullopt when s does not start with the label.
std::optional<std::string_view> afterLabel(std::string_view s, std::string_view first, std::string_view second) {
    s = trimLine(s);
    if (!eat(s, first)) return std::nullopt;
    s = trimLine(s);
    if (!eat(s, second)) return std::nullopt;
    s = trimLine(s);
    if (!eatColon(s)) return std::nullopt;
    return trimLine(s);
}

std::optional<std::string_view> afterAuthorLabel(std::string_view s) { return afterLabel(s, "作", "者"); }

// "T 作者：A": the part before an author label, and the author; the whole
// as the first part when no label follows.
std::pair<std::string_view, std::optional<std::string_view>> splitAuthor(std::string_view s) {
    for (std::size_t at = s.find("作"); at != std::string_view::npos; at = s.find("作", at + 1)) {
        if (const auto author = afterAuthorLabel(s.substr(at))) return {trimLine(s.substr(0, at)), author};
    }
    return {s, std::nullopt};
}

// A value in 《》 or 【】, without them.
std::string_view unbracketed(std::string_view s) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kPairs = {
        {{"《", "》"}, {"【", "】"}}};
    for (const auto& [open, close] : kPairs) {
        if (s.size() > open.size() + close.size() && s.starts_with(open) && s.ends_with(close))
            return trimLine(s.substr(open.size(), s.size() - open.size() - close.size()));
    }
    return s;
}

// A letter, a digit or a Han character somewhere: "=====" or "……" names
// nothing.
bool holdsAWord(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
        // U+3400 onwards in the three-byte range (E3 90 80 ...), up to U+9FFF.
        if ((c == 0xE3 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x90) || (c >= 0xE4 && c <= 0xE9))
            return true;
        if (c >= 0xF0) return true;  // the supplementary planes: the rarer Han characters
    }
    return false;
}

bool plausible(std::string_view value, std::size_t longest) {
    return !value.empty() && characterCount(value) <= longest && holdsAWord(value) &&
           value.find("。") == std::string_view::npos && classifyLine(value).kind == HeadingKind::none;
}

struct Found {
    std::optional<std::string_view> title;
    std::optional<std::string_view> author;
};

// What one line names: "书名：…", "作者：…", "《T》…" / "【T】…" (alone
// only when first).
Found readLine(std::string_view line, bool first) {
    Found found;
    if (const auto title = afterLabel(line, "书", "名")) {
        const auto [t, author] = splitAuthor(*title);
        found.title = unbracketed(t);
        found.author = author;
        return found;
    }
    if (const auto author = afterAuthorLabel(line)) {
        found.author = author;
        return found;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kPairs = {
        {{"《", "》"}, {"【", "】"}}};
    for (const auto& [open, close] : kPairs) {
        std::string_view rest = line;
        if (!eat(rest, open)) continue;
        const std::size_t end = rest.find(close);
        if (end == std::string_view::npos) continue;
        const std::string_view title = trimLine(rest.substr(0, end));
        rest = trimLine(rest.substr(end + close.size()));
        // "《T》 作者：A", "《T》/作者：A", "《T》——作者：A".
        while (eat(rest, "/") || eat(rest, "／") || eat(rest, "—") || eat(rest, "-") || eat(rest, "－"))
            rest = trimLine(rest);
        if (rest.empty()) {
            if (first) found.title = title;
        } else if (const auto author = afterAuthorLabel(rest)) {
            found.title = title;
            found.author = author;
        }
        return found;
    }
    return found;
}

}  // namespace

BookHead findBookHead(const std::vector<std::string>& lines) {
    std::vector<std::string_view> filled;
    for (const std::string& line : lines) {
        const std::string_view trimmed = trimLine(line);
        if (trimmed.empty()) continue;
        if (classifyLine(trimmed).kind != HeadingKind::none || filled.size() == kHeadLines) break;
        filled.push_back(trimmed);
    }
    BookHead head;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        Found found = readLine(filled[i], i == 0);
        // A plain first line with the author's line right after it.
        if (i == 0 && !found.title && !found.author && filled.size() > 1 && afterAuthorLabel(filled[1]))
            found.title = filled[0];
        if (head.title.empty() && found.title && plausible(*found.title, kLongestTitle))
            head.title = std::string(*found.title);
        if (head.author.empty() && found.author && plausible(*found.author, kLongestAuthor))
            head.author = std::string(*found.author);
    }
    return head;
}

}  // namespace kestrune::book
