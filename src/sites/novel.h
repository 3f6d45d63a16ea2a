// Novels made up for tests and benchmarks, in GBK as the sites hand them
// out: volumes, chapters and the lines that make finding them hard.
//
// What a novel holds, in order: a title block and an introduction (text
// before the first heading), 楔子, then `volumes` volumes ("第一卷 …") of
// chapters numbered on through the book — in Chinese numerals, every
// seventh in full-width digits ("第１２章"), every eleventh with no space
// before its title ("第3章归来") — each of a few paragraphs indented with
// full-width spaces and blank lines between; among them a chapter of no
// lines, one chapter of `longChapterBytes`, and paragraphs that begin
// "第三章的内容…" or mention 第三章 mid-sentence (no headings); then 番外
// and 完本感言. Deterministic: the same shape gives the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace kestrune::sites {

struct NovelShape {
    int volumes = 10;
    int chapters = 2990;               // numbered chapters, across the volumes
    std::size_t totalBytes = 9 << 20;  // about this size
    std::size_t longChapterBytes = 2 << 20;
};

struct Novel {
    std::string text;  // GBK, "\r\n" line ends
    int headings = 0;  // every heading line it holds
};

Novel makeNovel(const NovelShape& shape = {});

// n (1 ≤ n < 100000) in Chinese numerals: 3 -> 三, 12 -> 十二, 108 -> 一百零八.
std::string chineseNumber(int n);

}  // namespace kestrune::sites
