#include "sources/listing_cleanup.h"

#include "text/gbk.h"

namespace kestrune {

using namespace text::literals;

std::string cleanListingText(std::string_view text) {
    // The order matters: a text is always deleted before any shorter one that
    // begins it ("&nbsp;" before "&nbsp" before "&nb", every entity before
    // "&n" and "&", the tags before ">"), so what occurs is deleted whole.
    // "..." is three ASCII dots: the sites' own cut-off mark. A deletion can
    // join the halves of an entity into a new one (an "&nbsp;" inside an
    // "&nbsp;"): the second "&nbsp;" pass catches that.
    const std::nullopt_t all = std::nullopt, fromStart = std::nullopt, anyCase = std::nullopt;
    std::string s = text::replaceTextPairs(text, all, fromStart, anyCase,
                                           {{"&nbsp;", ""},
                                            {"&nbsp", ""},
                                            {"&nb...", ""},
                                            {u8"优质订阅书源，收集于网络！"_gbk, ""},
                                            {u8"文本由Vessa校对！"_gbk, ""}});
    s = text::replaceTextPairs(
        s, all, fromStart, anyCase,
        {{"&nbs...", ""}, {"&nbs", ""}, {"&nb", ""}, {u8"文本由Orlin校对！"_gbk, ""}, {"&ldquo;", ""}});
    s = text::replaceTextPairs(s, all, fromStart, anyCase,
                               {{"&hellip;", ""}, {"<p>", ""}, {"&nbsp;", ""}, {"&rdquo;", ""}, {"&mdash;", ""}});
    s = text::replaceTextPairs(
        s, all, fromStart, anyCase,
        {{"&middot;", ""}, {"&n", ""}, {"&", ""}, {u8"文..."_gbk, ""}, {u8"正版订阅书源，收集于网络！"_gbk, ""}});
    s = text::replaceTextPairs(
        s, all, fromStart, anyCase,
        {{u8"文本由Vessa校..."_gbk, ""}, {"</em>", ""}, {"<em>", ""}, {u8"文本由知轩校对！"_gbk, ""}, {"nbs", ""}});
    s = text::replaceTextPairs(s, all, fromStart, anyCase,
                               {{u8"文本由Tolvane校对！"_gbk, ""},
                                {u8"文本由Pumbrel校对！"_gbk, ""},
                                {u8"优质订阅书源，收集自网络！"_gbk, ""},
                                {">", ""},
                                {u8"优..."_gbk, ""}});
    return s;
}

}  // namespace kestrune
