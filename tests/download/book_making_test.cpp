// Which files the book step takes as texts to convert: a conversion's own
// output never goes in again (a second run would make NAME.utf8.utf8.txt,
// and a third NAME.utf8.utf8(1).txt …).
#include "download/book_making.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::download {
namespace {

TEST(BookMaking, WhatIsATextToConvert) {
    const std::pair<std::string, bool> cases[] = {
        {"书.txt", true},
        {"/a/b/书.TXT", true},
        {"书(1).txt", true},  // an unpacked text whose name was taken
        {"书.utf8x.txt", true},
        {"书.utf8.txt", false},
        {"书.UTF8.txt", false},
        {"书.utf8(2).txt", false},  // a conversion's output whose name was taken
        {"书(1).utf8(12).txt", false},
        {"书.utf8().txt", true},  // not a number: not what a conversion writes
        {"书.rar", false},
        {"书.epub", false},
        {".txt", false},
        {"txt", false},
    };
    for (const auto& [name, taken] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(isBookText(name), taken);
    }
}

}  // namespace
}  // namespace kestrune::download
