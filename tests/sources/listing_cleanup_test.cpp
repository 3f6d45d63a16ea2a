#include "sources/listing_cleanup.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"

namespace kestrune {
namespace {

std::string gbk(const char8_t* utf8) { return text::gbkFromUtf8(reinterpret_cast<const char*>(utf8)); }

struct Case {
    const char* name;
    std::string text;
    std::string cleaned;
};

TEST(CleanListingText, Deletions) {
    const Case cases[] = {
        {"empty", "", ""},
        {"plain text stays", gbk(u8"雪中悍刀行，全文完。"), gbk(u8"雪中悍刀行，全文完。")},
        {"non-breaking spaces in any case", "a&nbsp;b&NBSP;c&Nbsp;d", "abcd"},
        {"without semicolon", "a&nbspb", "ab"},
        {"paragraph and highlight tags in any case", gbk(u8"<P>甲<em>乙</EM><Em>丙</eM>"), gbk(u8"甲乙丙")},
        {"quotation marks", gbk(u8"&ldquo;天下&rdquo;第一"), gbk(u8"天下第一")},
        {"dash joins the words", gbk(u8"刀&mdash;剑"), gbk(u8"刀剑")},
        {"ellipsis and middle dot", gbk(u8"甲&hellip;乙&middot;丙"), gbk(u8"甲乙丙")},
        {"cut off after &nbs", gbk(u8"好书&nbs..."), gbk(u8"好书")},
        {"cut off after &nb", gbk(u8"好书&nb..."), gbk(u8"好书")},
        {"cut off without dots", "x&nbs", "x"},
        {"a lone ampersand", gbk(u8"甲&乙"), gbk(u8"甲乙")},
        {"unlisted entity loses only its ampersand", "a&amp;b", "aamp;b"},
        {"&n of an unlisted entity", "&nabla;", "abla;"},
        {"other tags lose only their closing bracket", "<br> <br />", "<br <br /"},
        {"truncated after the word full text", gbk(u8"全文..."), gbk(u8"全")},
        {"the character 优 before dots", gbk(u8"很优..."), gbk(u8"很")},
        {"文 without dots stays", gbk(u8"全文"), gbk(u8"全文")},
        {"site credit in the middle", gbk(u8"甲文本由知轩校对！乙"), gbk(u8"甲乙")},
        {"site credit with an ASCII exclamation mark stays", gbk(u8"文本由知轩校对!"), gbk(u8"文本由知轩校对!")},
        {"credit phrases", gbk(u8"优质订阅书源，收集于网络！a正版订阅书源，收集于网络！b优质订阅书源，收集自网络！"),
         "ab"},
        {"proofreader credits", gbk(u8"文本由Vessa校对！1文本由Orlin校对！2文本由Tolvane校对！3文本由Pumbrel校对！"),
         "123"},
        {"proofreader names in any case", gbk(u8"文本由VESSA校对！文本由orlin校对！"), ""},
        {"truncated proofreader credit", gbk(u8"甲文本由Vessa校..."), gbk(u8"甲")},
        {"nbs inside a Latin word", "Unbsorted", "Uorted"},
        // 乶 is 81 6E: its second byte is the letter n.
        {"a character ending in n before bs",
         "\x81\x6E"
         "bs",
         "\x81\x6E"
         "bs"},
        {"the same beside a real nbs",
         "\x81\x6E"
         "bs nbs",
         "\x81\x6E"
         "bs "},
        {"a description as the site sends it",
         gbk(u8"&nbsp;&nbsp;&nbsp;&nbsp;有个白狐儿脸，佩双刀绣冬春雷。<p>本书由知轩藏书整理收集，"
             u8"文本由知轩校对！</p>"),
         gbk(u8"有个白狐儿脸，佩双刀绣冬春雷。本书由知轩藏书整理收集，</p")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanListingText(c.text), c.cleaned);
    }
}

TEST(CleanListingText, OrderOfTheList) {
    // "&nbsp;" goes before "&nbsp" (else the ";" would stay), "&nbs..."
    // before "&nbs" (else the dots would stay), "<em>" before ">" (else
    // "<em" would stay), every entity before "&" (else its name would stay).
    const Case cases[] = {
        {"whole entity", "&nbsp;", ""},
        {"whole cut-off entity", "&nbs...", ""},
        {"whole tags", "<em></em><p>", ""},
        {"whole entities", "&ldquo;&rdquo;&mdash;&middot;&hellip;", ""},
        // An "&nbsp;" inside another: deleting the inner one joins the halves
        // into a new "&nbsp;", which the next step ("&nbsp") takes, all but
        // its ";".
        {"nested entity", "a&nb&nbsp;sp;b", "a;b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanListingText(c.text), c.cleaned);
    }
}

}  // namespace
}  // namespace kestrune
