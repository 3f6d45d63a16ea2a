// Archives in memory through libarchive's writer, for the unpacker's tests
// and benchmark: a zip (its entries encrypted when a passphrase is given) or a
// tar.gz. An option libarchive refuses throws, failing the test.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace kestrune::testing {

// A zip, else a tar.gz, whose entries add writes (addEntry); names are UTF-8.
// A zip's entries are encrypted with passphrase when one is given, by
// encryption ("zipcrypt", "aes128" or "aes256").
inline std::string writeWithLibarchive(bool zip, const std::function<void(archive*)>& add,
                                       const char* passphrase = nullptr, const char* encryption = "zipcrypt") {
    // libarchive's writers convert the UTF-8 names to the locale's character
    // set (and crash on a name they cannot convert); the tests run under LANG=C.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const locale_t previous = uselocale(utf8);
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
        if (passphrase != nullptr) {
            if (archive_write_set_options(a, (std::string("zip:encryption=") + encryption).c_str()) != ARCHIVE_OK) {
                const std::string why = archive_error_string(a);
                archive_write_free(a);
                uselocale(previous);
                freelocale(utf8);
                throw std::runtime_error("zip:encryption=" + std::string(encryption) + ": " + why);
            }
            archive_write_set_passphrase(a, passphrase);
        }
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    }
    std::string out;
    const auto append = [](archive*, void* to, const void* data, std::size_t size) -> la_ssize_t {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    };
    archive_write_open(a, &out, nullptr, append, nullptr);
    add(a);
    archive_write_close(a);
    archive_write_free(a);
    uselocale(previous);
    freelocale(utf8);
    return out;
}

// One entry of type (AE_IFREG, AE_IFDIR, AE_IFLNK, …): a file's data, or the
// target of a symbolic link or (hardlink) a hard link.
inline void addEntry(archive* a, const std::string& name, mode_t type, const std::string& data = {},
                     const char* link = nullptr, bool hardlink = false) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, name.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, 0644);
    if (link && hardlink) archive_entry_set_hardlink(e, link);
    if (link && !hardlink) archive_entry_set_symlink(e, link);
    archive_entry_set_size(e, type == AE_IFREG && !hardlink ? static_cast<la_int64_t>(data.size()) : 0);
    archive_write_header(a, e);
    if (!data.empty() && !hardlink) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
}

}  // namespace kestrune::testing
