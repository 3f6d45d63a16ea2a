// The GBK conversions against glibc's iconv "CP936", the reference their
// tables come from (iconv is here only as the reference, hence a test for
// POSIX systems).
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "text/gbk.h"
#include "text/utf8_check.h"

using namespace kestrune::text;
using kestrune::testing::wellFormedUtf8;

namespace {

std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// glibc's iconv, the reference for CP936; nullopt when it refuses the input.
std::optional<std::string> iconvUtf8FromGbk(std::string_view gbk) {
    static const iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(gbk.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size(), outLeft = out.size();
    char* o = out.data();
    std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

TEST(GbkConversion, EveryDoubleByteCodeAgreesWithIconv) {
    // The fast conversion reads tables built from iconv once; every code,
    // between ASCII neighbours, must come out as iconv converts it, as one
    // well-formed UTF-8 character, and go back to the same length in GBK.
    int characters = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::string gbk = std::string("a") + std::string(pair, 2) + "b";
            std::optional<std::string> reference = iconvUtf8FromGbk(std::string_view(pair, 2));
            const std::string utf8 = utf8FromGbk(gbk);
            ASSERT_TRUE(wellFormedUtf8(utf8)) << std::hex << lead << " " << trail;
            if (reference) {
                ++characters;
                ASSERT_EQ(utf8, "a" + *reference + "b") << std::hex << lead << " " << trail;
                ASSERT_NE(*reference, u8s(u8"€"));
                ASSERT_EQ(gbkFromUtf8(utf8).size(), 4u) << std::hex << lead << " " << trail;
            }
        }
    }
    EXPECT_GT(characters, 21000);  // GBK holds 21886 characters
}

TEST(GbkConversion, LongRunsAgreeWithIconv) {
    // Every double-byte code in one text, in runs of many lengths between
    // ASCII, so the block paths of the conversion see every character.
    std::string gbk;
    int run = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (!iconvUtf8FromGbk(std::string_view(pair, 2))) continue;
            gbk.append(pair, 2);
            if (++run % 37 == 0 || run % 101 == 0) gbk += run % 2 ? "<a href=\"x\">" : " ";
        }
    }
    std::optional<std::string> reference = iconvUtf8FromGbk(gbk);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(utf8FromGbk(gbk) == *reference);
    EXPECT_TRUE(gbkFromUtf8(*reference).size() == gbk.size());
}

}  // namespace
