// A novel's own head lines: many texts begin by naming themselves, before
// any chapter, in one of a few ways —
//
//   书名：雪夜行舟          《雪夜行舟》            【雪夜行舟】
//   作者：白露              作者：白露              作者：白露
//
//   《雪夜行舟》 作者：白露    书名：雪夜行舟 作者：白露    雪夜行舟
//                                                          作者：白露
//
// The colon may be full-width or ASCII, spaces may stand inside the label
// ("作　者："), and a title in 书名 may keep its 《》. Only the first few
// lines that hold anything count, and none after the first heading (the
// book has begun by then). A bracketed title alone, or a plain line, is a
// title only as the very first line, and a plain line only when an author
// line follows it at once: a book that opens with a sentence or a chapter
// keeps that as text. A value that could not be a title or a name — empty,
// long, a heading, holding "。" — is not taken.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::book {

// Lines that hold anything, looked at from the start.
inline constexpr std::size_t kHeadLines = 5;

struct BookHead {
    std::string title;   // UTF-8, trimmed; empty when the text names none
    std::string author;  // likewise
};

// lines: the text's first lines (UTF-8, without line ends), blank ones
// included.
BookHead findBookHead(const std::vector<std::string>& lines);

}  // namespace kestrune::book
