// What the keyword searches share: writing a result row and the scope test
// that decides whether an entry is kept.
#pragma once

#include <array>
#include <string>

#include "ui/controls.h"

namespace kestrune::sources {

// The eight cells of a result row, in column order: 0 introduction, 1 title,
// 2 author, 3 size, 4 publisher, 5 time, 6 and 7 the two halves of the
// book page's address.
using ResultRow = std::array<std::string, 8>;

// Appends a row at the end of 超级列表框1 and fills its cells 0 to 7 in order.
// False when the list refused the row (a superseded task).
bool appendResultRow(ui::MainControls& controls, const ResultRow& row);

// Whether an entry is kept, by the scope and the search text as the controls
// hold them now (read afresh for every entry): scope 0 title or else author,
// 1 title, 2 author, anything else never. Containment is case-sensitive and
// steps one GBK character at a time.
bool entryInScope(ui::MainControls& controls, const std::string& title, const std::string& author);

}  // namespace kestrune::sources
