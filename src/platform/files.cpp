// What both systems' bodies share: built on their writeSome.
#include "platform/files.h"

#include <cerrno>

namespace kestrune::platform {

// writeSome may write less than asked, so this loops; a 0 return, which would repeat forever,
// fails with EIO. Example: 10 bytes written as 6 then 0 give *written 6 and false.
bool writeAll(int fd, const void* data, std::size_t size, std::size_t* written) {
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const std::int64_t n = writeSome(fd, static_cast<const char*>(data) + done, size - done);
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) *written = done;
    return ok;
}

}  // namespace kestrune::platform
