// The rule for names made from a title: control characters and bytes that
// are not UTF-8 become "_", everything else stays as it was.
#include "files/printable_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::files {
namespace {

TEST(PrintableName, ControlCharactersAndStrayBytesBecomeUnderscores) {
    using namespace std::string_literals;
    struct Case {
        std::string what, name, printable;
    };
    const std::vector<Case> cases = {
        {"a plain Chinese title", "七窍玲珑心", "七窍玲珑心"},
        {"line ends and a tab", "x\ny\r\nz\t.epub", "x_y__z_.epub"},
        {"NUL, ESC and DEL", "a\0b\x1b[2Jc\x7f"s, "a_b_[2Jc_"},
        {"C1 controls (NEL, CSI) as UTF-8",
         "a\xC2\x85"
         "b\xC2\x9B"
         "c",
         "a_b_c"},
        {"a no-break space is no control",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"中 in GBK is no UTF-8", "\xD6\xD0.txt", "__.txt"},
        {"a sequence cut off", "中\xE4\xB8", "中__"},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "a__b"},
        {"a surrogate", "\xED\xA0\x80", "___"},
        {"four-byte characters and marks stay", "𠀀《雪夜》：“一”", "𠀀《雪夜》：“一”"},
        // Each caller refuses or cuts these its own way.
        {"a slash and dots stay", "../上/下", "../上/下"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printableName(c.name), c.printable);
    }
}

}  // namespace
}  // namespace kestrune::files
