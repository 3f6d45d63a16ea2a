// Creating a file under a name that is free: "NAME.EXT" when nothing is
// there, else the first free "NAME(1).EXT", "NAME(2).EXT", ... The unpacker
// and the book conversion both hand over files this way, so a file already
// there (the original a book was made from, an earlier run's output) is
// never opened, let alone overwritten.
//
// Every try creates a new file relative to the directory's descriptor
// (platform::createNew): nothing already present, a link included, is ever
// opened, and a number taken between two tries is simply passed over.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kestrune::files {

// "NAME.EXT" -> "NAME(n).EXT"; a leading dot (".profile") is part of NAME.
std::string numberedName(const std::string& leaf, std::uint64_t n);

struct CreatedFile {
    int fd = -1;       // open for writing (close-on-exec); -1 when nothing was created
    std::string name;  // the leaf actually created
    int error = 0;     // errno when nothing could be created
};

// Creates leaf, or the first free numbered form of it, inside dirFd. The
// number after the last one given is kept per leaf, so a thousand files of
// one name cost a try each instead of a walk from (1) every time.
class FreeNames {
public:
    CreatedFile create(int dirFd, const std::string& leaf);

private:
    std::unordered_map<std::string, std::uint64_t> next_;
};

}  // namespace kestrune::files
