// Which lines of a novel are headings. A heading stands on a line of its own
// (spaces, full-width ones included, around it do not count):
//   * 第 + a number + 章/节/回/卷/部/集/篇, the number in Chinese numerals
//     (一二三…十百千万, 〇/零/两, and the formal 壹贰叁…), Arabic or full-width
//     digits, then optionally a title, after a separator ("第一章 初见",
//     "第１２章：归来") or straight on ("第一章初见");
//   * the unnumbered ones: 序章, 序言, 楔子, 引子, 前言, 后记, 尾声, 完本感言
//     (alone or with a title after a separator) and 番外… ("番外", "番外一",
//     "番外篇 春").
// 卷 is a volume, the first level of a table of contents.
//
// A sentence that merely starts with "第三章" is no heading: a line of more
// than 40 characters, one that holds "。", ends in "，"/"、"/"；", or goes on
// from the number with a word that continues a sentence ("第三章的内容…",
// "第三章里…") is body text.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::book {

enum class HeadingKind { none, volume, chapter, unnumbered };

struct Heading {
    HeadingKind kind = HeadingKind::none;
    std::string text;  // the line without the spaces around it (UTF-8)
};

// line: one line of UTF-8 text, without its line end.
Heading classifyLine(std::string_view line);

// line without the spaces, tabs, full-width spaces (U+3000) and no-break
// spaces around it.
std::string_view trimLine(std::string_view line);

}  // namespace kestrune::book
