/*
 * Generates the made-up novel. makeNovel strings together a title block, an introduction, 楔子,
 * volume and chapter headings in three numbering styles, filler paragraphs and closing sections,
 * all in UTF-8, then converts the whole text to GBK once at the end. paragraph() picks sentences
 * with a linear congruential step on a seed that makeNovel passes through every call, starting
 * from 7, so the output depends only on the shape. headings is incremented as each heading line is
 * appended.
 */
#include "sites/novel.h"

#include <array>
#include <vector>

#include "text/gbk.h"

namespace kestrune::sites {

namespace {

const std::array<const char*, 8> kSentences = {
    "夜色沉沉，远处传来几声犬吠。",
    "他推开窗，看见院中的老槐树在风里轻轻摇晃。",
    "山路弯弯，雪落无声，一盏孤灯在驿站门前亮着。",
    "“你来了。”她没有回头，只把茶盏往前推了推。",
    "江湖传言，剑出无回，可谁也没有见过那柄剑。",
    "少年握紧了拳头，指节发白，却终究没有说话。",
    "城门外的柳树又绿了，归人却迟迟未到。",
    "风过竹林，沙沙作响，像是有人在低声诉说旧事。",
};

const std::array<const char*, 6> kTitles = {"初见", "风起", "夜雨", "故人", "归途", "长夜未央"};

// Each sentence advances seed by one step of the generator and picks from kSentences using bits 16
// and up, so consecutive calls continue the same sequence. The paragraph opens with two full-width
// spaces and ends in \r\n.
std::string paragraph(unsigned& seed, int sentences) {
    std::string p = "　　";
    for (int i = 0; i < sentences; ++i) {
        seed = seed * 1103515245u + 12345u;
        p += kSentences[(seed >> 16) % kSentences.size()];
    }
    return p + "\r\n";
}

std::string fullWidth(int n) {
    static const std::array<const char*, 10> kDigits = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    std::string out;
    for (const char c : std::to_string(n)) out += kDigits[static_cast<std::size_t>(c - '0')];
    return out;
}

}  // namespace

// Walks the digits from the most significant, giving each nonzero digit the unit for its position
// from the right. A run of zeros only sets a flag: it becomes a single 零 before the next nonzero
// digit, and trailing zeros add nothing. Trace 108: 一百, the zero is skipped, then 零八. For 10, unit
// 1 with empty output drops the 一 and gives 十.
std::string chineseNumber(int n) {
    static const std::array<const char*, 10> kDigits = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    static const std::array<const char*, 5> kUnits = {"", "十", "百", "千", "万"};
    const std::string digits = std::to_string(n);
    std::string out;
    bool zero = false;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i] - '0';
        const std::size_t unit = digits.size() - 1 - i;
        if (d == 0) {
            zero = true;
            continue;
        }
        if (zero && !out.empty()) out += kDigits[0];
        zero = false;
        // 十二, not 一十二.
        if (!(d == 1 && unit == 1 && out.empty())) out += kDigits[static_cast<std::size_t>(d)];
        out += kUnits[unit];
    }
    return out;
}

Novel makeNovel(const NovelShape& shape) {
    Novel novel;
    unsigned seed = 7;
    std::string utf8 = "《雪夜行舟》\r\n作者：白露\r\n\r\n内容简介：\r\n" + paragraph(seed, 4) + "\r\n";
    utf8 += "楔子\r\n" + paragraph(seed, 6) + "\r\n";
    // Counts 楔子; the title block and introduction are not headings.
    novel.headings = 1;
    const std::size_t base = 200;
    // Spreads the bytes left after the long chapter evenly across the chapters, but only when that
    // gives each chapter more than 200 bytes; otherwise every chapter aims at 200. With the
    // defaults, (9 MiB - 2 MiB) / 2990 = 2454 GBK bytes, about 3681 in UTF-8.
    const std::size_t perChapter =
        shape.totalBytes > shape.longChapterBytes + base * static_cast<std::size_t>(shape.chapters)
            ? (shape.totalBytes - shape.longChapterBytes) / static_cast<std::size_t>(std::max(1, shape.chapters))
            : base;
    // GBK takes two bytes where UTF-8 takes three for the text made here.
    const std::size_t perChapterUtf8 = perChapter * 3 / 2;
    // Chapters per volume, at least 1. A volume heading goes before every perVolume-th chapter,
    // and the second test in the loop stops opening volumes once `volumes` of them exist, so
    // leftover chapters stay in the last one. With the defaults, 2990/10 = 299, giving volume
    // headings before chapters 1, 300, … and 2692.
    const int perVolume = std::max(1, shape.chapters / std::max(1, shape.volumes));
    for (int chapter = 1; chapter <= shape.chapters; ++chapter) {
        if ((chapter - 1) % perVolume == 0 && (chapter - 1) / perVolume < shape.volumes) {
            utf8 += "第" + chineseNumber((chapter - 1) / perVolume + 1) + "卷 " + kTitles[chapter % kTitles.size()] +
                    "\r\n";
            ++novel.headings;
        }
        const char* title = kTitles[static_cast<std::size_t>(chapter) % kTitles.size()];
        // Eleven is tested before seven, so chapter 77 gets ASCII digits with no space.
        if (chapter % 11 == 0) {
            utf8 += "第" + std::to_string(chapter) + "章" + title + "\r\n";
        } else if (chapter % 7 == 0) {
            utf8 += "第" + fullWidth(chapter) + "章 " + title + "\r\n";
        } else {
            utf8 += "　　第" + chineseNumber(chapter) + "章　" + title + "\r\n";
        }
        ++novel.headings;
        // The heading is already written and counted, so chapter 5's heading is followed directly
        // by the next heading.
        if (chapter == 5) continue;  // a chapter of no lines
        // The middle chapter, chapters / 2 (1495 by default), gets the long-chapter size instead,
        // again scaled by 3/2 to UTF-8 bytes. Whole paragraphs are appended until at least want
        // bytes were added, so a chapter can overshoot by up to one paragraph.
        const std::size_t want = chapter == shape.chapters / 2 ? shape.longChapterBytes * 3 / 2 : perChapterUtf8;
        const std::size_t start = utf8.size();
        // These lines mention 第三章 but are body text, so headings is left alone. Chapter 26 gets
        // only the first line; chapter 221 gets both.
        if (chapter % 13 == 0) utf8 += "第三章的内容，他早已读过，却还是翻开了书。\r\n";
        if (chapter % 17 == 0) utf8 += "　　他说，第三章写得最好，可惜没人看懂。\r\n";
        while (utf8.size() - start < want) utf8 += paragraph(seed, 3) + "\r\n";
    }
    utf8 += "番外一 春\r\n" + paragraph(seed, 5) + "番外二：秋\r\n" + paragraph(seed, 5) + "完本感言\r\n" +
            paragraph(seed, 3);
    // The three closing headings: 番外一, 番外二 and 完本感言.
    novel.headings += 3;
    novel.text = text::gbkFromUtf8(utf8);
    return novel;
}

}  // namespace kestrune::sites
