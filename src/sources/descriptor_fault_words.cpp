/*
 * Rewrites a descriptor fault line "FILE:LINE: FIELD: REASON" so that everything up to the reason
 * is kept as it is and the reason is given in Chinese. descriptorFaultInChinese finds where the
 * place part ends, then reasonWords tries the known forms in a fixed order: limits, the "syntax"
 * field, the exact reasons in the tables, then reasons read piece by piece after "unknown ",
 * "group ", "no root " or a leading quoted value. The helpers parse by taking prefixes, suffixes
 * and quoted names off a string_view. A reason matching no form keeps its English inside "有误（…）".
 */
#include "sources/descriptor_fault_words.h"

#include <array>
#include <optional>
#include <utility>

namespace kestrune::sources {

namespace {

using Words = std::pair<std::string_view, std::string_view>;

// Reasons of a fixed text, as the descriptor reader and the folder reading
// give them.
constexpr std::array kFixedReasons = {
    Words{"missing", "缺少这一项"},
    Words{"must be a text", "应为文本"},
    Words{"must be a whole number", "应为整数"},
    Words{"must be true or false", "应为 true 或 false"},
    Words{"must be a table", "应为表（table）"},
    Words{"must be an array", "应为数组（array）"},
    Words{"must hold texts only", "只能包含文本"},
    Words{"must not be negative", "不能为负数"},
    Words{"must not be empty", "不能为空"},
    Words{"must be a text (the root's address)", "应为文本（站点根的地址）"},
    Words{"must be lower-case letters, digits, \"-\" or \"_\"", "只能由小写字母、数字、“-”和“_”组成"},
    Words{"the pattern does not compile", "正则表达式无法编译"},
    Words{"holds no pattern", "没有任何正则表达式"},
    Words{"give one of group, text or root = true", "group、text 与 root = true 须给出其中一个，且只能给一个"},
    Words{"\"{\" without \"}\"", "“{”没有配对的“}”"},
    Words{"not a folder", "不是文件夹"},
    Words{"cannot be read", "无法读取"},
    Words{"the pattern can match the empty text", "正则表达式能匹配空文本（会在页面的每个位置都得到一条）"},
};

// Why a root's address is refused (site_roots), said after the address.
constexpr std::array kRootProblems = {
    Words{"no address", "是空的"},
    Words{"not an http or https address", "不是 http 或 https 网址"},
    Words{"no closing \"]\" after the IPv6 host", "的 IPv6 主机后缺少“]”"},
    Words{"no host", "缺少主机名"},
    Words{"not a valid host", "的主机名无效"},
    Words{"no port after the \":\"", "的“:”后缺少端口"},
    Words{"not a valid address", "不是有效的网址"},
};

// The things "unknown KIND \"NAME\" (CHOICES)" names.
constexpr std::array kUnknownKinds = {
    Words{"placeholder", "占位符"},
    Words{"cleanup", "清理方式"},
    Words{"charset", "字符集"},
    Words{"flow", "流程"},
};

// On false, text is left untouched. On true it is shortened, so a caller that chains a suffix
// check after a matching prefix must start again from the whole reason before its next try.
bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool takeSuffix(std::string_view& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.remove_suffix(suffix.size());
    return true;
}

// Empty text counts as not digits, so a form with its number left out is refused rather than read
// as matching.
bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced again
// and the loop always ends.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Wraps text in Chinese curly quotes, the quoting every Chinese reason here uses.
std::string quoted(std::string_view text) { return "“" + std::string(text) + "”"; }

// A quoted name at the front of text ("\"NAME\"..."), taken off it.
std::optional<std::string_view> takeQuoted(std::string_view& text) {
    // Without a closing quote, text stays as it was and nullopt comes back. Otherwise the name
    // ends at the first inner quote and text then starts right after it; "\"\"" gives an empty
    // name.
    if (!text.starts_with('"')) return std::nullopt;
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    return name;
}

// The words follow the quoted address, hence the leading "的". For example, "port 70000 is not a
// number from 1 to 65535" gives "的端口 70000 不是 1 到 65535 之间的数字". Any other problem keeps its
// English in parentheses.
std::string rootProblemWords(std::string_view problem) {
    for (const auto& [english, chinese] : kRootProblems)
        if (problem == english) return std::string(chinese);
    std::string_view rest = problem;
    if (takePrefix(rest, "port ") && takeSuffix(rest, " is not a number from 1 to 65535"))
        return "的端口 " + std::string(rest) + " 不是 1 到 65535 之间的数字";
    return "不是有效的网址（" + std::string(problem) + "）";
}

// "unknown KIND NAME" or "unknown KIND \"NAME\" (A, B or C)".
std::optional<std::string> unknownThing(std::string_view rest) {
    // The kind must be followed by a space. A placeholder's name is kept as given, unquoted; the
    // other kinds need a quoted name and an optional " (CHOICES)". For example, `charset "big5"
    // (gbk or utf-8)` gives 未知的字符集“big5”（可用 gbk 或 utf-8）. Any other trailing text refuses the
    // form.
    for (const auto& [kind, words] : kUnknownKinds) {
        std::string_view after = rest;
        if (!takePrefix(after, kind) || !takePrefix(after, " ")) continue;
        if (kind == "placeholder") return "未知的" + std::string(words) + " " + std::string(after);
        const std::optional<std::string_view> name = takeQuoted(after);
        if (!name) return std::nullopt;
        std::string out = "未知的" + std::string(words) + quoted(*name);
        if (takePrefix(after, " (") && takeSuffix(after, ")"))
            out += "（可用 " + replaceAll(replaceAll(std::string(after), " or ", " 或 "), ", ", "、") + "）";
        else if (!after.empty())
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// "group N is not in the pattern (it has M group[s])".
std::optional<std::string> missingGroup(std::string_view rest) {
    // For example, "3 is not in the pattern (it has 1 group)" gives group "3" and count "1". Both
    // the singular and the plural ending are taken.
    const std::size_t space = rest.find(' ');
    const std::string_view group = rest.substr(0, space);
    if (space == std::string_view::npos || !allDigits(group)) return std::nullopt;
    rest.remove_prefix(space);
    if (!takePrefix(rest, " is not in the pattern (it has ")) return std::nullopt;
    if (!takeSuffix(rest, " groups)") && !takeSuffix(rest, " group)")) return std::nullopt;
    if (!allDigits(rest)) return std::nullopt;
    return "正则表达式中没有第 " + std::string(group) + " 组（它只有 " + std::string(rest) + " 组）";
}

// Reasons that start with a quoted value.
std::optional<std::string> aboutQuoted(std::string_view reason) {
    std::string_view rest = reason;
    const std::optional<std::string_view> value = takeQuoted(rest);
    if (!value) return std::nullopt;
    // Only these exact tails after the quoted value are known; any other tail gives nullopt, and
    // the caller falls back to the generic wording.
    if (rest == " is not a path after the root (an address of its own is not allowed)")
        return quoted(*value) + "不是站点根之后的路径（不能是独立的网址）";
    if (rest == " must begin with \"/\"") return quoted(*value) + "必须以“/”开头";
    if (takePrefix(rest, ": ")) return quoted(*value) + rootProblemWords(rest);
    if (takePrefix(rest, " is also given by ")) return quoted(*value) + "已在 " + std::string(rest) + " 中使用";
    return std::nullopt;
}

// The limits checked before the parser sees a file, and what the folder
// reading says of a file it cannot take.
std::optional<std::string> limitWords(std::string_view reason) {
    // Each try restarts from the whole reason, because a try that fails at its suffix has already
    // shortened rest.
    std::string_view rest = reason;
    if (takePrefix(rest, "arrays and tables nested more than ") && takeSuffix(rest, " deep") && allDigits(rest))
        return "数组和表嵌套超过 " + std::string(rest) + " 层";
    rest = reason;
    if (takePrefix(rest, "a dotted key of more than ") && takeSuffix(rest, " parts") && allDigits(rest))
        return "点分的键超过 " + std::string(rest) + " 段";
    rest = reason;
    // The form is "N bytes, more than a descriptor may hold (LIMIT)", where N must be all digits
    // up to the first space.
    if (const std::size_t space = rest.find(' '); space != std::string_view::npos && allDigits(rest.substr(0, space))) {
        const std::string bytes(rest.substr(0, space));
        rest.remove_prefix(space);
        if (takePrefix(rest, " bytes, more than a descriptor may hold (") && takeSuffix(rest, ")"))
            return "文件有 " + bytes + " 字节，超过书源文件的上限（" + std::string(rest) + "）";
    }
    rest = reason;
    if (takePrefix(rest, "a link to ") && takeSuffix(rest, ", which does not exist"))
        return "是指向 " + std::string(rest) + " 的链接，但那里什么也没有";
    rest = reason;
    if (takePrefix(rest, "must be from 1 to ") && allDigits(rest))
        return "应为 1 到 " + std::string(rest) + " 之间的整数";
    rest = reason;
    if (takePrefix(rest, "not a root this source uses (it uses ") && takeSuffix(rest, ")"))
        return "不是这个书源使用的站点根（它使用 " + std::string(rest) + "）";
    return std::nullopt;
}

std::string reasonWords(std::string_view field, std::string_view reason) {
    // Limit forms are checked before the field, so a limit reported under "syntax" still gets its
    // own Chinese words.
    if (std::optional<std::string> limit = limitWords(reason)) return *limit;
    // The TOML parser's own words are many: said to be a syntax error, with
    // the parser's description kept.
    if (field == "syntax") return "TOML 语法错误（" + std::string(reason) + "）";
    // Only an exact match against a table entry counts.
    for (const auto& [english, chinese] : kFixedReasons)
        if (reason == english) return std::string(chinese);
    std::string_view rest = reason;
    std::optional<std::string> words;
    if (takePrefix(rest, "unknown ")) {
        words = unknownThing(rest);
    } else if (takePrefix(rest, "group ")) {
        words = missingGroup(rest);
    } else if (takePrefix(rest, "no root ")) {
        if (const std::optional<std::string_view> name = takeQuoted(rest);
            name && rest == " (give its address under [roots])")
            words = "没有名为" + quoted(*name) + "的站点根（请在 [roots] 下给出它的地址）";
    } else {
        words = aboutQuoted(reason);
    }
    // An unknown form keeps its English inside Chinese words, so no reason is ever dropped.
    return words ? *words : "有误（" + std::string(reason) + "）";
}

}  // namespace

std::string descriptorFaultInChinese(std::string_view fault) {
    // FILE:LINE: FIELD: REASON — the file's name may hold ":" of its own;
    // the first ":LINE: " ends it.
    for (std::size_t colon = fault.find(':'); colon != std::string_view::npos; colon = fault.find(':', colon + 1)) {
        const std::size_t lineEnd = fault.find(": ", colon + 1);
        // With no ": " after this colon, none can follow a later colon either, so the search stops
        // there.
        if (lineEnd == std::string_view::npos) break;
        if (!allDigits(fault.substr(colon + 1, lineEnd - colon - 1))) continue;
        const std::size_t fieldStart = lineEnd + 2;
        const std::size_t fieldEnd = fault.find(": ", fieldStart);
        if (fieldEnd == std::string_view::npos) break;
        const std::string_view field = fault.substr(fieldStart, fieldEnd - fieldStart);
        return std::string(fault.substr(0, fieldEnd + 2)) + reasonWords(field, fault.substr(fieldEnd + 2));
    }
    // A text not of the fault form comes back unchanged.
    return std::string(fault);
}

}  // namespace kestrune::sources
