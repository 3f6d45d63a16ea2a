// The pattern dialect the site patterns are written in, rewritten for PCRE2.
//
// The site patterns were written for an ECMAScript-like engine. Most of the
// dialect is PCRE2 syntax already; what differs is rewritten here rather than
// left to compile options, because PCRE2 gives meaning to escapes and
// constructs the dialect treats as plain characters or rejects:
//   * only \d \D \w \W \s \S \b \B \n \r \t \f \v \xhh \uhhhh and \1..\9 are
//     escapes; a backslash before anything else is that character, so \A \Z
//     \z \G \h \K \Q \E \p \e \0 ... are letters and digits, not PCRE2 escapes;
//   * \v is the vertical tab (PCRE2: any vertical space);
//   * \1..\9 take one digit: "\12" is group 1 and a "2"; a reference to a
//     group the pattern does not have does not compile;
//   * "{" that does not start a well-formed {n}, {n,} or {n,m} is literal;
//   * "[" inside a class is literal (no POSIX [:alpha:]); "[]" never matches
//     and "[^]" matches any character; a "-" next to a class escape inside a
//     class is literal ([\w-.]);
//   * "(?" takes only ":", "=" and "!": no lookbehind, named group, inline
//     option, atomic group or verb; no possessive or doubled quantifier.
//   * in multiline mode a lone CR ends a line as LF does: "^" and "$" match
//     next to it. PCRE2's newline stays LF alone, so "." still takes a CR.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::match {

// The PCRE2 form (UTF-8, for PCRE2_UTF with PCRE2_ALT_BSUX, newline LF) of a
// pattern in the dialect (UTF-8); nullopt when the dialect rejects the
// pattern. multiline: the pattern runs with PCRE2_MULTILINE.
std::optional<std::string> translatePattern(std::string_view pattern, bool multiline = false);

}  // namespace kestrune::match
