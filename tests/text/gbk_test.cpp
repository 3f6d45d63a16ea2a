#include "text/gbk.h"

#include <gtest/gtest.h>

using namespace kestrune::text;
using namespace kestrune::text::literals;

TEST(Gbk, RoundTripsChinese) {
    const std::string g = u8"知轩藏书"_gbk;
    EXPECT_EQ(g, "\xD6\xAA\xD0\xF9\xB2\xD8\xCA\xE9");
    EXPECT_EQ(utf8FromGbk(g), reinterpret_cast<const char*>(u8"知轩藏书"));
}
