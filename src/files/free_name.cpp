/*
 * Creates a file under a leaf name or its first free numbered form, as numberedName builds it,
 * counting per leaf in next_ across calls.
 */
#include "files/free_name.h"

#include "platform/files.h"

#include <cerrno>

namespace kestrune::files {

std::string numberedName(const std::string& leaf, std::uint64_t n) {
    const std::size_t dot = leaf.rfind('.');
    const std::string suffix = "(" + std::to_string(n) + ")";
    if (dot == std::string::npos || dot == 0) return leaf + suffix;
    // "a.tar.gz" with 2 gives "a.tar(2).gz"; ".profile" with 1 gives ".profile(1)".
    return leaf.substr(0, dot) + suffix + leaf.substr(dot);
}

CreatedFile FreeNames::create(int dirFd, const std::string& leaf) {
    CreatedFile out;
    std::uint64_t& next = next_[leaf];
    for (;; ++next) {
        std::string name = next == 0 ? leaf : numberedName(leaf, next);
        const int fd = platform::openFileIn(dirFd, name, platform::forWriting | platform::createNew);
        if (fd >= 0) {
            ++next;
            out.fd = fd;
            out.name = std::move(name);
            return out;
        }
        out.error = errno;
        // Any error but EEXIST stops the search, leaving next_ at the number that failed.
        if (errno != EEXIST) return out;
    }
}

}  // namespace kestrune::files
