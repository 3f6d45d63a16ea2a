#include "sites/files.h"

#include "sites/catalogue.h"
#include "sites/rar_writer.h"
#include "text/gbk.h"

#include <map>
#include <mutex>

namespace kestrune::sites {
namespace {

using namespace text::literals;

constexpr std::size_t kMaxSample = 64u << 20;

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string sample(std::size_t n) {
    std::string out(n, '\0');
    // Example: i = 1 gives 7, and i = 251 gives (1757 + 1) & 0xFF = 222.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return out;
}

std::optional<std::string> specialArchive(std::string_view name) {
    const std::string chapter1 = u8"第一章 初见\r\n　　那一年，雪下得很大。\r\n"_gbk;
    const std::string chapter2 = u8"第二章 别离\r\n　　春天来的时候，他走了。\r\n"_gbk;
    if (name == "archive-gbk.rar") return writeRar({{u8"第一章.txt"_gbk, chapter1}, {u8"第二章.txt"_gbk, chapter2}});
    if (name == "archive-unicode.rar")
        return writeRar({{u8"第一章.txt"_gbk, chapter1, false, true}, {u8"第二章.txt"_gbk, chapter2, false, true}});
    if (name == "archive-folder.rar")
        return writeRar({{u8"正文"_gbk, "", true}, {u8"正文\\第一卷.txt"_gbk, chapter1}, {u8"说明.txt"_gbk, chapter2}});
    if (name == "archive-dotdot.rar")
        return writeRar({{"..\\escape.txt", "escaped\r\n"}, {u8"正文.txt"_gbk, chapter1}});
    return std::nullopt;
}

std::optional<std::string> build(int source, std::string_view name) {
    if (name.starts_with("sample-") && endsWith(name, ".bin")) {
        // Skips the 7 bytes of "sample-" and the 4 of ".bin": "sample-123.bin" gives "123".
        const std::string_view digits = name.substr(7, name.size() - 11);
        // At most nine digits, so stoul cannot overflow before the size cap is checked.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const std::size_t n = std::stoul(std::string(digits));
        if (n > kMaxSample) return std::nullopt;
        return sample(n);
    }
    // Checked before the source range, so these names are served for any source.
    if (auto special = specialArchive(name)) return special;
    if (source < 0 || source >= Catalogue::sourceCount) return std::nullopt;
    const bool txt = endsWith(name, ".txt");
    if (!txt && !endsWith(name, ".rar")) return std::nullopt;
    const Catalogue& c = Catalogue::get();
    // Drops the four-byte extension; the rest must match a title exactly.
    const Book* book = c.findBookByTitle(source, name.substr(0, name.size() - 4));
    if (!book) return std::nullopt;
    std::string bookText = c.bookText(*book);
    if (txt) return bookText;
    return writeRar({{book->title + ".txt", std::move(bookText), false, source == 2}});
}

}  // namespace

std::optional<std::string> siteFile(int source, std::string_view name) {
    // Built once per name: RAR archives of the big books take a moment.
    static std::mutex mutex;
    static std::map<std::pair<int, std::string>, std::string> cache;
    const bool sampleFile = name.starts_with("sample-");
    // Samples share the key -2, so one sample name is cached once whatever the source.
    const auto key = std::make_pair(sampleFile ? -2 : source, std::string(name));
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    // Built outside the lock, so two callers may build the same name at once; emplace leaves the
    // entry that was stored first.
    auto bytes = build(source, name);
    if (!bytes) return std::nullopt;
    std::lock_guard lock(mutex);
    // Samples over 1 MiB are rebuilt on each request rather than kept.
    if (!sampleFile || bytes->size() <= (1u << 20)) cache.emplace(key, *bytes);
    return bytes;
}

}  // namespace kestrune::sites
