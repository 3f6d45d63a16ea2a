// The cover shown for a book whose page names no cover picture: a picture of
// our own (an open book and a balloon drawn on ruled paper), drawn and
// encoded as PNG once, the first time it is asked for.
#pragma once

#include <string>

namespace kestrune::sources {

inline constexpr int kPlaceholderCoverWidth = 394;
inline constexpr int kPlaceholderCoverHeight = 358;

// The PNG bytes (8-bit RGB). Safe to call from any thread.
const std::string& placeholderCover();

}  // namespace kestrune::sources
