#include "match/pattern_dialect.h"

#include <cstdio>

namespace kestrune::match {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isClassEscape(char c) { return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S'; }

// A code point in the PCRE2_ALT_BSUX forms \xhh and \uhhhh.
void appendCodePoint(std::string& out, unsigned value) {
    // A lone surrogate cannot occur in text converted from GBK, and PCRE2
    // refuses it in UTF mode: U+FFFF never occurs either.
    if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFF;
    char buf[16];
    if (value <= 0xFF)
        std::snprintf(buf, sizeof buf, "\\x%02x", value);
    else
        std::snprintf(buf, sizeof buf, "\\u%04x", value);
    out += buf;
}

unsigned hexValue(std::string_view digits) {
    unsigned v = 0;
    for (char c : digits) v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

// Length of a well-formed {n}, {n,} or {n,m} at p[i] ("{" included), or 0.
std::size_t bracedQuantifierLength(std::string_view p, std::size_t i) {
    std::size_t k = i + 1;
    auto digits = [&] {
        std::size_t from = k;
        while (k < p.size() && p[k] >= '0' && p[k] <= '9') ++k;
        return k > from;
    };
    if (!digits()) return 0;
    if (k < p.size() && p[k] == ',') {
        ++k;
        digits();
    }
    if (k < p.size() && p[k] == '}') return k + 1 - i;
    return 0;
}

// Translates the escape whose backslash is at p[i]; returns the index after
// it, or 0 when the pattern ends in a lone backslash.
std::size_t translateEscape(std::string_view p, std::size_t i, bool inClass, std::string& out, bool& classEscape) {
    classEscape = false;
    if (i + 1 >= p.size()) return 0;
    const char e = p[i + 1];
    if (static_cast<unsigned char>(e) >= 0x80) {
        // A backslash before a non-ASCII character: the character itself,
        // which the caller copies byte by byte.
        return i + 1;
    }
    switch (e) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
            classEscape = true;
            out += '\\';
            out += e;
            return i + 2;
        case 'b':
            // Inside a class \b is the backspace, as in PCRE2; spelled out.
            if (inClass)
                out += "\\x08";
            else
                out += "\\b";
            return i + 2;
        case 'B':
            if (inClass)
                out += 'B';
            else
                out += "\\B";
            return i + 2;
        case 'n':
        case 'r':
        case 't':
        case 'f':
            out += '\\';
            out += e;
            return i + 2;
        case 'v':
            out += "\\x0b";  // PCRE2's \v is a class of vertical space
            return i + 2;
        case 'x':
            if (i + 3 < p.size() && isHex(p[i + 2]) && isHex(p[i + 3])) {
                appendCodePoint(out, hexValue(p.substr(i + 2, 2)));
                return i + 4;
            }
            out += 'x';
            return i + 2;
        case 'u':
            if (i + 5 < p.size() && isHex(p[i + 2]) && isHex(p[i + 3]) && isHex(p[i + 4]) && isHex(p[i + 5])) {
                appendCodePoint(out, hexValue(p.substr(i + 2, 4)));
                return i + 6;
            }
            out += 'u';
            return i + 2;
        default: break;
    }
    if (e >= '1' && e <= '9' && !inClass) {
        // One digit only; \g{N} keeps a digit after it a plain digit.
        out += "\\g{";
        out += e;
        out += '}';
        return i + 2;
    }
    if (isAsciiAlnum(e)) {
        out += e;  // \A, \Z, \0, \Q ...: the letter or digit itself
    } else {
        out += '\\';  // punctuation, space, control: PCRE2 takes it literally
        out += e;
    }
    return i + 2;
}

}  // namespace

std::optional<std::string> translatePattern(std::string_view p, bool multiline) {
    std::string out;
    out.reserve(p.size() + p.size() / 8 + 8);
    const std::size_t n = p.size();
    bool afterQuantifier = false;
    bool afterAnchor = false;
    std::size_t i = 0;
    while (i < n) {
        const char c = p[i];
        bool quantifier = false;
        std::size_t quantifierLength = 0;
        if (c == '*' || c == '+' || c == '?') {
            quantifier = true;
            quantifierLength = 1;
        } else if (c == '{') {
            quantifierLength = bracedQuantifierLength(p, i);
            quantifier = quantifierLength > 0;
        }
        if (quantifier) {
            // A quantifier after a quantifier: PCRE2 would read "a*+" as
            // possessive; the dialect has no such thing. "^" and "$" take no
            // quantifier either (their multiline form is a group that would).
            if (afterQuantifier || afterAnchor) return std::nullopt;
            out.append(p.substr(i, quantifierLength));
            i += quantifierLength;
            if (i < n && p[i] == '?') {
                out += '?';
                ++i;
            }
            afterQuantifier = true;
            continue;
        }
        afterQuantifier = false;
        afterAnchor = c == '^' || c == '$';
        switch (c) {
            case '\\': {
                bool classEscape;
                std::size_t next = translateEscape(p, i, false, out, classEscape);
                if (next == 0) return std::nullopt;
                i = next;
                break;
            }
            case '^':
                // A line also starts after a CR that no LF follows (CR LF stays one
                // line end, at its LF, since "." takes the CR).
                out += multiline ? "(?:^|(?<=\\r)(?!\\n))" : "^";
                ++i;
                break;
            case '$':
                out += multiline ? "(?:$|(?=\\r(?!\\n)))" : "$";
                ++i;
                break;
            case '{':  // not a quantifier: a plain brace
                out += "\\{";
                ++i;
                break;
            case '}':
                out += "\\}";
                ++i;
                break;
            case '(':
                if (i + 1 < n && p[i + 1] == '?') {
                    if (i + 2 >= n || (p[i + 2] != ':' && p[i + 2] != '=' && p[i + 2] != '!')) return std::nullopt;
                    out.append(p.substr(i, 3));
                    i += 3;
                } else if (i + 1 < n && p[i + 1] == '*') {
                    return std::nullopt;  // PCRE2 verbs "(*...)"
                } else {
                    out += '(';
                    ++i;
                }
                break;
            case '[': {
                ++i;
                const bool negated = i < n && p[i] == '^';
                if (negated) ++i;
                if (i < n && p[i] == ']') {
                    // "[]" matches nothing, "[^]" any character.
                    out += negated ? "[\\s\\S]" : "[^\\s\\S]";
                    ++i;
                    break;
                }
                out += negated ? "[^" : "[";
                bool previousWasClassEscape = false;
                bool closed = false;
                while (i < n) {
                    const char k = p[i];
                    if (k == ']') {
                        out += ']';
                        ++i;
                        closed = true;
                        break;
                    }
                    if (k == '\\') {
                        std::size_t next = translateEscape(p, i, true, out, previousWasClassEscape);
                        if (next == 0) return std::nullopt;
                        i = next;
                        continue;
                    }
                    if (k == '[') {
                        out += "\\[";  // no POSIX classes
                    } else if (k == '-') {
                        const bool nextIsClassEscape = i + 2 < n && p[i + 1] == '\\' && isClassEscape(p[i + 2]);
                        out += previousWasClassEscape || nextIsClassEscape ? "\\-" : "-";
                    } else {
                        out += k;
                    }
                    previousWasClassEscape = false;
                    ++i;
                }
                if (!closed) return std::nullopt;
                break;
            }
            default:
                out += c;
                ++i;
                break;
        }
    }
    return out;
}

}  // namespace kestrune::match
