// RegexMatcher: the one way the program runs a pattern over a page.
//
// Patterns and subjects are GBK text. The engine is PCRE2 (8-bit, UTF mode,
// JIT); the subject is converted to UTF-8 once per create() and every text
// read back is converted to GBK again. Options are chosen so the pattern
// dialect the site patterns are written in holds: "." takes a CR but not an
// LF, \w \d \b are ASCII, \s includes VT, \xhh and \uhhhh, a backslash before
// any other character is that character, unset back-references match empty.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace kestrune::match {

class RegexMatcher {
public:
    RegexMatcher();
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher& other);  // shares the compiled pattern
    RegexMatcher& operator=(const RegexMatcher& other);
    RegexMatcher(RegexMatcher&&) noexcept;
    RegexMatcher& operator=(RegexMatcher&&) noexcept;

    // Compiles pattern and runs it over subject. Omitted flags:
    // caseSensitive false, multiline true, global true,
    // replaceQuotePlaceholder false ("#引号" stays literal).
    // Returns false when the pattern does not compile.
    bool create(const std::string& pattern, const std::string& subject,
                std::optional<bool> caseSensitive = std::nullopt, std::optional<bool> multiline = std::nullopt,
                std::optional<bool> global = std::nullopt, std::optional<bool> replaceQuotePlaceholder = std::nullopt);

    std::string patternText() const;
    // The subject with its matches (all when global, else the first) replaced;
    // $1..$9, $& and $$ in replacement.
    std::string replace(const std::string& replacement) const;
    int matchCount() const;
    // index is 1-based. position (when given) receives the 0-based byte
    // offset of the text in the subject, -2 when it cannot be found.
    std::string matchText(int index, long long* position = nullptr) const;
    std::string subMatchText(int index, int group, long long* position = nullptr) const;
    // Number of capturing groups of the pattern; 0 when there is no match.
    int subMatchCount() const;

    // The next create() keeps at most this many matches and stops looking
    // (a caller that uses no more bounds the time and memory a pattern that
    // matches at every character takes over a large page). Unbounded until
    // set.
    void stopAfter(int matches) { maxMatches_ = matches; }

private:
    struct State;
    std::shared_ptr<const State> state_;
    int maxMatches_ = std::numeric_limits<int>::max();
};

// The number of capturing groups of pattern (GBK) as create() would compile
// it with these options; nullopt when it does not compile.
std::optional<int> patternGroupCount(const std::string& pattern, bool multiline = true,
                                     bool replaceQuotePlaceholder = false);

// Whether pattern (GBK), compiled as create() would compile it with these
// options, can match the empty text — anywhere, as "x?", "a|", "\b" or a
// lookahead such as "(?=x)" can: the global scan then matches at every
// character. nullopt when it does not compile.
std::optional<bool> patternMatchesEmpty(const std::string& pattern, bool multiline = true,
                                        bool replaceQuotePlaceholder = false);

}  // namespace kestrune::match
