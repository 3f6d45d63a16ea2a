// kestrune-unpack ARCHIVE DIR: unpacks every regular file of ARCHIVE flat into
// the existing directory DIR (see unpack/unpack.h). Exit status: 0 when every
// entry was written (folders aside) and there was at least one file, 1
// otherwise, 2 on bad usage. Problems go to standard error, one a line.
#include "unpack/unpack.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: kestrune-unpack ARCHIVE DIR\n"
                   "Unpacks every regular file of ARCHIVE (RAR, zip, 7z, tar) flat into the\n"
                   "existing folder DIR. Exit status: 0 when every entry was written, 1 otherwise,\n"
                   "2 on bad usage.\n",
                   stdout);
        return 0;
    }
    if (argc != 3 || !*argv[1] || !*argv[2]) {
        std::fputs("usage: kestrune-unpack ARCHIVE DIR\n", stderr);
        return 2;
    }
    const kestrune::unpack::UnpackResult result = kestrune::unpack::unpackArchive(argv[1], argv[2]);
    for (const std::string& line : result.problems) std::fprintf(stderr, "kestrune-unpack: %s\n", line.c_str());
    return kestrune::unpack::exitStatus(result);
}
