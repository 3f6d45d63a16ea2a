// A result row, and the scope test that decides whether a search's entry is
// kept.
#pragma once

#include <array>
#include <string>

namespace kestrune::sources {

// The eight cells of a result row, in column order: 0 introduction, 1 title,
// 2 author, 3 size, 4 publisher, 5 time, 6 and 7 the two halves of the
// book page's address.
using ResultRow = std::array<std::string, 8>;

// Whether an entry is kept, by the scope and the search text: scope 0 title
// or else author, 1 title, 2 author, anything else never. Containment is
// case-sensitive and steps one GBK character at a time.
bool entryInScope(int scope, const std::string& searchText, const std::string& title, const std::string& author);

}  // namespace kestrune::sources
