#include "book/encoding.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstring>

#include "text/charsets.h"

namespace kestrune::book {

namespace {

// uchardet is sure of itself well before this; a whole novel would only
// cost time.
constexpr std::uint64_t kSampleBytes = 1 << 20;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

uchardet_t chardet(void* p) { return static_cast<uchardet_t>(p); }

// The length of the well-formed UTF-8 sequence at the start of s: 0 when it
// is not one, or -1 when s ends inside what could still become one.
int sequenceLength(std::string_view s) { return text::decodeCharacter(text::Charset::utf8, s).length; }

text::Charset charsetOf(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf16le: return text::Charset::utf16le;
        case Encoding::utf16be: return text::Charset::utf16be;
        case Encoding::gb18030: return text::Charset::gb18030;
        // The Hong Kong extension is a superset of Big5 and maps more of what
        // Taiwanese and Hong Kong texts hold.
        case Encoding::big5: return text::Charset::big5hkscs;
        case Encoding::utf8: break;
    }
    return text::Charset::utf8;
}

}  // namespace

std::string_view encodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8: return "UTF-8";
        case Encoding::utf16le: return "UTF-16LE";
        case Encoding::utf16be: return "UTF-16BE";
        case Encoding::gb18030: return "GB18030";
        case Encoding::big5: return "Big5";
    }
    return "UTF-8";
}

bool validUtf8(std::string_view bytes, bool complete, std::size_t* cut) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Plain ASCII eight bytes at a time: most of a book's line ends and
        // all of an English one.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= bytes.size()) break;
        const int n = sequenceLength(bytes.substr(i));
        if (n < 0) {
            if (cut) *cut = i;
            return !complete;
        }
        if (n == 0) return false;
        i += static_cast<std::size_t>(n);
    }
    if (cut) *cut = bytes.size();
    return true;
}

EncodingDetector::EncodingDetector() : chardet_(uchardet_new()) {}

EncodingDetector::~EncodingDetector() { uchardet_delete(chardet(chardet_)); }

void EncodingDetector::feed(std::string_view bytes) {
    if (head_.size() < 3) head_.append(bytes.substr(0, 3 - head_.size()));
    if (sampled_ < kSampleBytes) {
        const std::string_view sample = bytes.substr(0, kSampleBytes - sampled_);
        uchardet_handle_data(chardet(chardet_), sample.data(), sample.size());
        sampled_ += sample.size();
    }
    if (!validUtf8_) return;
    std::size_t cut = 0;
    if (!utf8Carry_.empty()) {
        // At most three bytes were carried: finish that sequence first.
        std::string joined = utf8Carry_;
        joined.append(bytes.substr(0, 4));
        const int n = sequenceLength(joined);
        if (n == 0 || (n < 0 && bytes.size() >= 4)) {
            validUtf8_ = false;
            return;
        }
        if (n < 0) {
            utf8Carry_ = joined;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n) - utf8Carry_.size());
        utf8Carry_.clear();
    }
    if (!validUtf8(bytes, false, &cut)) {
        validUtf8_ = false;
        return;
    }
    utf8Carry_.assign(bytes.substr(cut));
}

Detected EncodingDetector::result() {
    const auto starts = [&](std::string_view bom) { return head_.starts_with(bom); };
    if (starts("\xEF\xBB\xBF")) return {Encoding::utf8, 3};
    if (starts("\xFF\xFE")) return {Encoding::utf16le, 2};
    if (starts("\xFE\xFF")) return {Encoding::utf16be, 2};
    if (validUtf8_ && utf8Carry_.empty()) return {Encoding::utf8, 0};
    uchardet_data_end(chardet(chardet_));
    const std::string_view name = uchardet_get_charset(chardet(chardet_));
    if (name == "BIG5" || name == "EUC-TW") return {Encoding::big5, 0};
    // UTF-8 with a stray byte or two: read as UTF-8, the strays replaced.
    if (name == "UTF-8") return {Encoding::utf8, 0};
    return {Encoding::gb18030, 0};
}

Decoder::Decoder(Encoding encoding) : encoding_(encoding) {}

Decoder::~Decoder() = default;

void Decoder::decode(std::string_view bytes, std::string& out) {
    pending_.append(bytes);
    run(out, false);
}

void Decoder::finish(std::string& out) { run(out, true); }

void Decoder::run(std::string& out, bool last) {
    if (encoding_ == Encoding::utf8) {
        std::string_view rest = pending_;
        while (!rest.empty()) {
            std::size_t cut = 0;
            if (validUtf8(rest, false, &cut)) {
                out.append(rest.substr(0, cut));
                rest.remove_prefix(cut);
                if (!last || rest.empty()) break;
                // A sequence cut off by the end of the file.
                out.append(kReplacement);
                ++replaced_;
                rest.remove_prefix(1);
                continue;
            }
            // Find the bad byte: the longest valid prefix, then one byte.
            std::size_t good = 0;
            while (good < rest.size()) {
                const int n = sequenceLength(rest.substr(good));
                if (n <= 0) break;
                good += static_cast<std::size_t>(n);
            }
            out.append(rest.substr(0, good));
            out.append(kReplacement);
            ++replaced_;
            rest.remove_prefix(good + 1);
        }
        pending_.assign(rest);
        return;
    }

    const text::Charset charset = charsetOf(encoding_);
    const std::size_t unit = encoding_ == Encoding::utf16le || encoding_ == Encoding::utf16be ? 2 : 1;
    std::string_view rest = pending_;
    while (!rest.empty()) {
        rest.remove_prefix(text::appendDecoded(charset, rest, out));
        if (rest.empty()) break;
        const text::DecodedCharacter c = text::decodeCharacter(charset, rest);
        if (c.length < 0 && !last) break;  // cut at the end of this piece
        // Bytes that are no character, or a sequence cut off by the end of
        // the file: one U+FFFD per byte (UTF-16: per unit) that could not be
        // read.
        const std::size_t skip = std::min(unit, rest.size());
        out.append(kReplacement);
        ++replaced_;
        rest.remove_prefix(skip);
    }
    pending_.erase(0, pending_.size() - rest.size());
}

}  // namespace kestrune::book
