// Cutting a piece out of a text by the markers around it: the small text
// operations the request operations read header lines and addresses with.
// Positions are 1-based and searches step one GBK character at a time, as
// everywhere in the program (gbk.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::text {

// Everything after the last occurrence of separator; empty when absent.
std::string textAfterLast(std::string_view text, std::string_view separator);

// Text before the first separator at or after the 1-based start; empty when
// absent. ignoreCase compares ASCII letters without case.
std::string textBefore(std::string_view text, std::string_view separator, std::optional<long long> start = std::nullopt,
                       std::optional<bool> ignoreCase = std::nullopt);

// Text between the first left marker (searched from start) and the next right
// marker after it; empty when either is absent. "#引号" in a marker stands for
// a double quote.
std::string textBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::optional<long long> start = std::nullopt, std::optional<bool> ignoreCase = std::nullopt);

}  // namespace kestrune::text
