// Small cover pictures the stand-in sites serve, made in memory with libpng
// and libjpeg so they are real, decodable pictures of a known size.
#pragma once

#include <string>

namespace kestrune::sites {

// An RGB picture of width x height, its colours derived from seed. Empty on
// failure (never expected).
std::string makePng(int width, int height, int seed);
std::string makeJpeg(int width, int height, int seed);

// The size the sites give the cover of a book: width 40 + id % 20, height 60.
inline int coverWidth(int bookId) { return 40 + bookId % 20; }
inline int coverHeight(int) { return 60; }

}  // namespace kestrune::sites
