// Reading a downloaded book's bytes right: which encoding the file is in,
// and a streaming decoder from it to UTF-8.
//
// Detection, in this order: a byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE);
// else the whole file valid UTF-8; else one of the Chinese encodings, uchardet
// telling Big5 from GB18030. GBK and GB2312 are read as GB18030, their
// superset, so every byte sequence of theirs maps.
//
// Nothing is dropped: a stretch that cannot be decoded becomes U+FFFD, one
// for each byte (each unit of two bytes in UTF-16) it held, and is counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::book {

enum class Encoding { utf8, utf16le, utf16be, gb18030, big5 };

// "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030", "Big5".
std::string_view encodingName(Encoding encoding);

struct Detected {
    Encoding encoding = Encoding::utf8;
    std::size_t bomLength = 0;  // bytes of the byte-order mark to skip
};

// Fed the file from its start in pieces of any size, then asked once.
class EncodingDetector {
public:
    EncodingDetector();
    ~EncodingDetector();
    EncodingDetector(const EncodingDetector&) = delete;
    EncodingDetector& operator=(const EncodingDetector&) = delete;

    void feed(std::string_view bytes);
    Detected result();

private:
    std::string head_;  // the first bytes, for the byte-order mark
    bool validUtf8_ = true;
    std::string utf8Carry_;      // a sequence cut at the end of a piece
    std::uint64_t sampled_ = 0;  // bytes given to uchardet
    void* chardet_ = nullptr;
};

// Decodes pieces of a file (after its byte-order mark) to UTF-8, appending to
// out. Line ends are left as they are.
class Decoder {
public:
    explicit Decoder(Encoding encoding);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void decode(std::string_view bytes, std::string& out);
    // The end of the file: a sequence left incomplete is replaced.
    void finish(std::string& out);
    // U+FFFD written for what could not be decoded.
    std::uint64_t replaced() const { return replaced_; }

private:
    void run(std::string& out, bool last);

    Encoding encoding_;
    std::string pending_;
    std::uint64_t replaced_ = 0;
};

// Whether bytes are well-formed UTF-8 (no overlong form, no surrogate, at
// most U+10FFFF). complete false: a sequence cut at the end is allowed, and
// its start is returned in cut (bytes.size() when none).
bool validUtf8(std::string_view bytes, bool complete, std::size_t* cut = nullptr);

}  // namespace kestrune::book
