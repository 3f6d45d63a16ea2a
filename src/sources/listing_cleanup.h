// Listing text cleanup: the fixed, ordered list of deletions that turns a
// book description (and some titles and authors) cut out of a listing page
// into the plain text the list shows. Entities are deleted, never decoded.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The text with every entry of the removal list deleted, in order, each
// wherever it occurs (ASCII letters without case, character-stepped).
// Keeps no state; safe to call from any thread.
std::string cleanListingText(std::string_view text);

}  // namespace kestrune
