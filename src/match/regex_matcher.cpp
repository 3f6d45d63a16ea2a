#define PCRE2_CODE_UNIT_WIDTH 8
#include "match/regex_matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "match/pattern_dialect.h"
#include "platform/system.h"
#include "text/gbk.h"

namespace kestrune::match {
namespace {

using namespace text::literals;

// Ends a runaway pattern ("(a+)+$" over 30 "a" and a "!": about 15 ms here)
// instead of running for hours. A lazy group spends one step per character it
// takes, so one match may still span 5 million characters: more than any
// listing page holds.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::size_t kJitStackStart = 512 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;
// Compiled patterns are kept for reuse; the program has a few dozen.
constexpr std::size_t kCacheLimit = 256;

struct Compiled {
    pcre2_code* code = nullptr;
    int groups = 0;
    bool matchesEmpty = false;
    ~Compiled() { pcre2_code_free(code); }
};

std::shared_ptr<const Compiled> compileUncached(const std::string& utf8Pattern, bool ignoreCase, bool multiline) {
    std::optional<std::string> translated = match::translatePattern(utf8Pattern, multiline);
    if (!translated) return nullptr;
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!context) return nullptr;
    // Only LF is PCRE2's newline, so "." takes a CR; a lone CR ends a line
    // for "^" and "$" through the translated pattern.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);
    // \w \d \b stay ASCII (no PCRE2_UCP); \s is space, \t \n \v \f \r.
    // "^" after a final LF and "$" only at the very end without multiline,
    // as in the dialect; unset back-references match the empty text.
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C |
                            PCRE2_ALT_CIRCUMFLEX | PCRE2_DOLLAR_ENDONLY;
    if (multiline) options |= PCRE2_MULTILINE;
    if (ignoreCase) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(), options,
                                     &error, &errorOffset, context.get());
    if (!code) return nullptr;
    auto compiled = std::make_shared<Compiled>();
    compiled->code = code;
    // Without JIT (refused by the system) pcre2_match interprets instead.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    std::uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    compiled->groups = static_cast<int>(groups);
    // PCRE2's own judgement, made when compiling, counts zero-width
    // assertions as empty matches. (PCRE2_INFO_MINLENGTH would not do: it
    // bounds the subject's length, and is 1 for "(?=x)", which matches
    // empty before every "x".)
    std::uint32_t matchesEmpty = 0;
    pcre2_pattern_info(code, PCRE2_INFO_MATCHEMPTY, &matchesEmpty);
    compiled->matchesEmpty = matchesEmpty != 0;
    return compiled;
}

std::shared_ptr<const Compiled> compile(const std::string& utf8Pattern, bool ignoreCase, bool multiline) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const Compiled>> cache;
    std::string key = utf8Pattern;
    key += '\0';
    key += static_cast<char>('0' + (ignoreCase ? 1 : 0) + (multiline ? 2 : 0));
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    std::shared_ptr<const Compiled> compiled = compileUncached(utf8Pattern, ignoreCase, multiline);
    std::lock_guard lock(mutex);
    if (cache.size() >= kCacheLimit) cache.clear();
    cache.emplace(std::move(key), compiled);
    return compiled;
}

// The match context and JIT stack of the calling thread.
struct ThreadMatching {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    ThreadMatching() {
        pcre2_set_match_limit(context, kMatchLimit);
        if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~ThreadMatching() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
};

ThreadMatching& threadMatching() {
    thread_local ThreadMatching* matching = nullptr;
    if (matching == nullptr) {
        matching = new ThreadMatching;
        platform::atThreadExit([](void* state) { delete static_cast<ThreadMatching*>(state); }, matching);
    }
    return *matching;
}

std::size_t utf8CharLength(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

struct RegexMatcher::State {
    std::shared_ptr<const Compiled> compiled;  // null: the pattern did not compile
    std::string pattern;                       // after the quote placeholder
    std::string utf8;                          // the subject as PCRE2 saw it
    bool ignoreCase = true;
    bool global = true;
    int groups = 0;
    int matches = 0;
    // Per match, PCRE2's (groups + 1) pairs of UTF-8 offsets. Texts are
    // converted to GBK only when read.
    std::vector<PCRE2_SIZE> ovectors;

    const PCRE2_SIZE* ovector(int match) const {
        return ovectors.data() + static_cast<std::size_t>(match) * (groups + 1) * 2;
    }
    // UTF-8 text of a group of a match (group 0: the match itself); empty
    // for a group that took no part.
    std::string_view utf8Text(int match, int group) const {
        const PCRE2_SIZE* ov = ovector(match);
        if (ov[2 * group] == PCRE2_UNSET) return {};
        return std::string_view(utf8).substr(ov[2 * group], ov[2 * group + 1] - ov[2 * group]);
    }
    long long position(int match, const std::string& found) const;

    // For positions only, worked out on first use: the subject back in GBK
    // and where each match starts in it.
    struct Place {
        std::size_t gbk;         // byte offset
        std::size_t characters;  // characters before it
    };
    struct Places {
        std::string subject;
        std::vector<Place> matchStarts;
    };
    const Places& places() const;
    mutable std::once_flag placesOnce;
    mutable Places placesCache;
};

// Where a returned text lies in the subject (0-based GBK bytes): the first
// occurrence of it at or after the match's start counted in characters,
// which is never past its byte offset; found stepping whole characters.
const RegexMatcher::State::Places& RegexMatcher::State::places() const {
    std::call_once(placesOnce, [this] {
        placesCache.subject = text::gbkFromUtf8(utf8);
        placesCache.matchStarts.reserve(static_cast<std::size_t>(matches));
        // One walk over the converted subject: each UTF-8 character is one
        // character and one GBK character, two bytes long unless it is ASCII
        // or the euro sign (the single byte 0x80). Match starts ascend.
        std::size_t u = 0, gbk = 0, characters = 0;
        for (int m = 0; m < matches; ++m) {
            const PCRE2_SIZE start = ovector(m)[0];
            for (; u < start; ++u) {
                const auto c = static_cast<unsigned char>(utf8[u]);
                if (c < 0x80) {
                    ++gbk;
                    ++characters;
                } else if (c >= 0xC0) {
                    gbk += utf8.compare(u, 3, "\xE2\x82\xAC") == 0 ? 1 : 2;
                    ++characters;
                }
            }
            placesCache.matchStarts.push_back({gbk, characters});
        }
    });
    return placesCache;
}

long long RegexMatcher::State::position(int match, const std::string& found) const {
    if (found.empty()) return utf8.empty() ? -2 : 0;
    const Places& p = places();
    const std::size_t from = match >= 0 ? p.matchStarts[static_cast<std::size_t>(match)].characters : 0;
    // A character count can land on the second byte of a double-byte
    // character; the search starts at the next character boundary, so it
    // never begins inside a character. Match starts are known boundaries:
    // step from the last one at or before the count.
    auto after = std::upper_bound(p.matchStarts.begin(), p.matchStarts.end(), from,
                                  [](std::size_t f, const Place& place) { return f < place.gbk; });
    std::size_t boundary = after == p.matchStarts.begin() ? 0 : std::prev(after)->gbk;
    while (boundary < from) boundary += text::charLength(p.subject, boundary);
    long long at = ignoreCase ? text::findTextNoCase(p.subject, found, static_cast<long long>(boundary) + 1)
                              : text::findText(p.subject, found, static_cast<long long>(boundary) + 1);
    return at > 0 ? at - 1 : -2;
}

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher& other) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher& other) = default;
RegexMatcher::RegexMatcher(RegexMatcher&&) noexcept = default;
RegexMatcher& RegexMatcher::operator=(RegexMatcher&&) noexcept = default;

std::optional<int> patternGroupCount(const std::string& pattern, bool multiline, bool replaceQuotePlaceholder) {
    const std::string utf8Pattern =
        text::utf8FromGbk(replaceQuotePlaceholder ? text::replaceAll(pattern, u8"#引号"_gbk, "\"") : pattern);
    const std::shared_ptr<const Compiled> compiled = compile(utf8Pattern, true, multiline);
    if (!compiled) return std::nullopt;
    return compiled->groups;
}

std::optional<bool> patternMatchesEmpty(const std::string& pattern, bool multiline, bool replaceQuotePlaceholder) {
    const std::string utf8Pattern =
        text::utf8FromGbk(replaceQuotePlaceholder ? text::replaceAll(pattern, u8"#引号"_gbk, "\"") : pattern);
    const std::shared_ptr<const Compiled> compiled = compile(utf8Pattern, true, multiline);
    if (!compiled) return std::nullopt;
    return compiled->matchesEmpty;
}

bool RegexMatcher::create(const std::string& pattern, const std::string& subject, std::optional<bool> caseSensitive,
                          std::optional<bool> multiline, std::optional<bool> global,
                          std::optional<bool> replaceQuotePlaceholder) {
    auto state = std::make_shared<State>();
    state->ignoreCase = !caseSensitive.value_or(false);
    state->global = global.value_or(true);
    const bool multilineOn = multiline.value_or(true);

    const std::string utf8Pattern = text::utf8FromGbk(
        replaceQuotePlaceholder.value_or(false) ? text::replaceAll(pattern, u8"#引号"_gbk, "\"") : pattern);
    state->pattern = text::gbkFromUtf8(utf8Pattern);

    state->utf8 = text::utf8FromGbk(subject);
    const std::string& utf8 = state->utf8;

    state->compiled = compile(utf8Pattern, state->ignoreCase, multilineOn);
    if (!state->compiled) {
        state_ = std::move(state);
        return false;
    }
    const Compiled& compiled = *state->compiled;
    state->groups = compiled.groups;

    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(compiled.code, nullptr), &pcre2_match_data_free);
    if (!data) {
        state_ = std::move(state);
        return true;  // compiled; no memory to run it: no matches
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    pcre2_match_context* context = threadMatching().context;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(utf8.data());
    const std::size_t length = utf8.size();
    const int pairs = compiled.groups + 1;

    // The subject is well-formed UTF-8 by construction: utf8FromGbk writes
    // only whole characters of the Basic Multilingual Plane, no surrogates
    // (checked over every GBK code in the text tests). PCRE2's own check
    // would read the whole page again on every call (on a 1.5 MB listing
    // page: 808 ms instead of 2.5 ms for 1,500 matches), and even once it
    // costs as much as the match itself.
    const std::uint32_t options = PCRE2_NO_UTF_CHECK;
    for (std::size_t start = 0; start <= length;) {
        int rc = pcre2_match(compiled.code, bytes, length, start, options, data.get(), context);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(compiled.code, bytes, length, start, options | PCRE2_NO_JIT, data.get(), context);
        // No further match, or the match limit ended a runaway pattern: the
        // matches found so far stand.
        if (rc < 0) break;

        state->ovectors.insert(state->ovectors.end(), ovector, ovector + pairs * 2);
        ++state->matches;
        if (!state->global || state->matches >= maxMatches_) break;

        // After an empty match the scan moves on one character; it does not
        // retry a longer match at the same place.
        start = ovector[1];
        if (ovector[1] == ovector[0]) {
            if (start >= length) break;
            start += utf8CharLength(bytes[start]);
        }
    }
    state_ = std::move(state);
    return true;
}

std::string RegexMatcher::patternText() const { return state_ ? state_->pattern : std::string(); }

std::string RegexMatcher::replace(const std::string& replacement) const {
    if (!state_ || !state_->compiled) return {};
    const State& s = *state_;
    // Built in UTF-8 like the match itself, then converted back as a whole.
    // "$" and the digits are ASCII, so a byte scan is safe.
    const std::string with = text::utf8FromGbk(replacement);
    std::string out;
    out.reserve(s.utf8.size() + s.utf8.size() / 8);
    std::size_t done = 0;
    for (int m = 0; m < s.matches; ++m) {
        const PCRE2_SIZE* ov = s.ovector(m);
        out.append(s.utf8, done, ov[0] - done);
        for (std::size_t i = 0; i < with.size(); ++i) {
            const char c = with[i];
            const char next = i + 1 < with.size() ? with[i + 1] : '\0';
            if (c != '$') {
                out += c;
            } else if (next == '$') {
                out += '$';
                ++i;
            } else if (next == '&') {
                out.append(s.utf8Text(m, 0));
                ++i;
            } else if (next >= '1' && next <= '9' && next - '0' <= s.groups) {
                out.append(s.utf8Text(m, next - '0'));
                ++i;
            } else {
                out += '$';
            }
        }
        done = ov[1];
    }
    out.append(s.utf8, done);
    return text::gbkFromUtf8(out);
}

int RegexMatcher::matchCount() const { return state_ ? state_->matches : 0; }

std::string RegexMatcher::matchText(int index, long long* position) const {
    const State* s = state_.get();
    const bool valid = s && index >= 1 && index <= s->matches;
    std::string found = valid ? text::gbkFromUtf8(s->utf8Text(index - 1, 0)) : std::string();
    if (position) {
        if (!s)
            *position = -2;
        else
            *position = s->position(valid ? index - 1 : -1, found);
    }
    return found;
}

std::string RegexMatcher::subMatchText(int index, int group, long long* position) const {
    const State* s = state_.get();
    const bool validMatch = s && index >= 1 && index <= s->matches;
    const bool valid = validMatch && group >= 1 && group <= s->groups;
    std::string found = valid ? text::gbkFromUtf8(s->utf8Text(index - 1, group)) : std::string();
    if (position) {
        if (!s)
            *position = -2;
        else
            *position = s->position(validMatch ? index - 1 : -1, found);
    }
    return found;
}

int RegexMatcher::subMatchCount() const { return state_ && state_->matches > 0 ? state_->groups : 0; }

}  // namespace kestrune::match
