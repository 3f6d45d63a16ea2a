#include "http/headers.h"

#include "text/gbk.h"

namespace kestrune::http {

using namespace text::literals;

namespace {

long long find(std::string_view text, std::string_view needle, long long start, bool ignoreCase) {
    if (start < 1) start = 1;
    return ignoreCase ? text::findTextNoCase(text, needle, start) : text::findText(text, needle, start);
}

std::string joinText(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace

std::string capitaliseFirst(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::string normaliseHeaderBlock(std::string_view block) {
    std::string out;
    for (const std::string& line : text::splitText(block, "\r\n")) {
        const long long colon = text::findText(line, ":");
        if (colon < 1) continue;
        const std::string name = line.substr(0, static_cast<std::size_t>(colon - 1));
        std::string newName;
        if (text::findText(name, "-") < 1) {
            newName = capitaliseFirst(name);
        } else {
            std::vector<std::string> words = text::splitText(name, "-");
            for (std::string& w : words) w = capitaliseFirst(w);
            newName = joinText(words, "-");
        }
        // The rest is cut by the new name's length: a name ending in "-"
        // loses that piece in the split, and the cut puts the "-" back.
        out += newName;
        if (newName.size() < line.size()) out += line.substr(newName.size());
        out += "\r\n";
    }
    if (out.size() >= 2) out.resize(out.size() - 2);
    return out;
}

std::string headerValue(std::string_view block, std::string_view name) {
    for (const std::string& line : text::splitText(block, "\r\n")) {
        if (line.size() >= name.size() && std::string_view(line).substr(0, name.size()) == name) {
            return textAfterLast(line, std::string(name) + ": ");
        }
    }
    return {};
}

std::string textAfterLast(std::string_view text, std::string_view separator) {
    const long long pos = text::findLastText(text, separator);
    if (pos < 1) return {};
    return std::string(text.substr(static_cast<std::size_t>(pos - 1) + separator.size()));
}

std::string textBefore(std::string_view text, std::string_view separator, std::optional<long long> start,
                       std::optional<bool> ignoreCase) {
    const long long pos = find(text, separator, start.value_or(1), ignoreCase.value_or(false));
    if (pos < 1) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(pos - 1)));
}

std::string textBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::optional<long long> start, std::optional<bool> ignoreCase) {
    const std::string& quote = u8"#引号"_gbk;
    const std::string l = text::replaceAll(left, quote, "\"");
    const std::string r = text::replaceAll(right, quote, "\"");
    const bool noCase = ignoreCase.value_or(false);
    const long long lp = find(text, l, start.value_or(1), noCase);
    if (lp < 1) return {};
    const long long p = lp + static_cast<long long>(l.size());
    const long long rp = find(text, r, p, noCase);
    if (rp < 1) return {};
    return std::string(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(rp - p)));
}

std::string cookieName(std::string_view entry) {
    const long long eq = text::findText(entry, "=");
    return text::trimSpaces(eq < 1 ? entry : entry.substr(0, static_cast<std::size_t>(eq - 1)));
}

bool hasCookieNamed(const std::vector<std::string>& entries, std::string_view name) {
    for (const std::string& e : entries) {
        if (cookieName(e) == name) return true;
    }
    return false;
}

long long indexOfText(const std::vector<std::string>& entries, std::string_view text) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == text) return static_cast<long long>(i) + 1;
    }
    return -1;
}

std::string dedupeJoin(std::string_view text, std::string_view separator) {
    std::vector<std::string> kept;
    for (std::string& piece : text::splitText(text, separator)) {
        if (indexOfText(kept, piece) < 0) kept.push_back(std::move(piece));
    }
    return joinText(kept, separator);
}

std::string mergeCookieText(std::string& cookies, std::string& newCookies) {
    cookies = text::removeSpaces(cookies);
    newCookies = text::removeSpaces(newCookies);
    std::vector<std::string> list = text::splitText(newCookies, ";");
    for (const std::string& old : text::splitText(cookies, ";")) {
        if (!hasCookieNamed(list, cookieName(old))) list.push_back(old);
    }
    std::string joined;
    for (const std::string& entry : list) {
        const bool deleted = entry.size() >= 8 && entry.compare(entry.size() - 8, 8, "=deleted") == 0;
        if (deleted) continue;
        joined += entry;
        joined += "; ";
    }
    if (joined.size() >= 2) joined.resize(joined.size() - 2);
    cookies = dedupeJoin(joined, "; ");
    return cookies;
}

}  // namespace kestrune::http
