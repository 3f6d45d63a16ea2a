// The POSIX body: glibc's iconv for the charsets the program has no decoder
// of its own for, strtod_l for numbers.
#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>

#include "text/system_charsets.h"

namespace kestrune::text::system {

std::optional<std::string> utf8FromCharset(std::string_view bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string utf8;
    utf8.resize(bytes.size() * 4 + 16);
    char* ip = const_cast<char*>(bytes.data());
    std::size_t il = bytes.size();
    char* op = utf8.data();
    std::size_t ol = utf8.size();
    const auto grow = [&] {
        const std::size_t used = static_cast<std::size_t>(op - utf8.data());
        utf8.resize(utf8.size() * 2);
        op = utf8.data() + used;
        ol = utf8.size() - used;
    };
    while (il > 0) {
        if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            grow();
            continue;
        }
        // A byte the charset cannot read (or a sequence cut off at the end):
        // it becomes "?" and decoding goes on after it.
        if (ol < 1) grow();
        *op++ = '?';
        --ol;
        ++ip;
        --il;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    utf8.resize(static_cast<std::size_t>(op - utf8.data()));
    iconv_close(cd);
    return utf8;
}

double strtodC(const char* text) {
    // strtod reads by the process's locale (a window toolkit sets it from the
    // environment, where "," may be the decimal point); this reads by "C".
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text, nullptr, c);
}

}  // namespace kestrune::text::system
