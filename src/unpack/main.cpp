// kestrune-unpack ARCHIVE DIR: unpacks every regular file of ARCHIVE flat into
// the existing directory DIR (see unpack/unpack.h). Standard output lists the
// files written, one a line, for the download that ran it to know which are
// its own. Exit status: 0 when every entry was written (folders aside) and
// there was at least one file, 1 otherwise, 2 on bad usage. Problems go to
// standard error, one a line.
#include "platform/system.h"
#include "unpack/unpack.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A name on a line of its own: a backslash and a line break in it written
// as "\\" and "\n", so every line is one whole name.
std::string listed(const std::string& name) {
    std::string line;
    for (const char c : name) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line + '\n';
}

}  // namespace

int main(int argc, char** argv) {
    kestrune::platform::prepareStandardStreams();
    const std::vector<std::string> args = kestrune::platform::utf8Arguments(argc, argv);
    if (args.size() == 2 && args[1] == "--help") {
        std::fputs(
            "Usage: kestrune-unpack ARCHIVE DIR\n"
            "Unpacks every regular file of ARCHIVE (RAR, zip, 7z, tar) flat into the\n"
            "existing folder DIR; a name already taken there gets NAME(1).EXT. Each file\n"
            "is locked (flock) while it is written. Standard output lists the files\n"
            "written, one name a line as created in DIR (UTF-8; a backslash or a line\n"
            "break in a name is written as \\\\ or \\n), also when unpacking failed.\n"
            "Problems go to standard error, one a line. Exit status: 0 when every entry\n"
            "was written, 1 otherwise, 2 on bad usage.\n",
            stdout);
        return 0;
    }
    if (args.size() != 3 || args[1].empty() || args[2].empty()) {
        std::fputs("usage: kestrune-unpack ARCHIVE DIR\n", stderr);
        return 2;
    }
    const kestrune::unpack::UnpackResult result = kestrune::unpack::unpackArchive(args[1], args[2]);
    for (const std::string& name : result.written) std::fputs(listed(name).c_str(), stdout);
    std::fflush(stdout);
    for (const std::string& line : result.problems) std::fprintf(stderr, "kestrune-unpack: %s\n", line.c_str());
    return kestrune::unpack::exitStatus(result);
}
