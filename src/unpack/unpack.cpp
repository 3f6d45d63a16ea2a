#include "unpack/unpack.h"

#include "files/file_lock.h"
#include "files/free_name.h"
#include "files/printable_name.h"
#include "platform/files.h"
#include "platform/system.h"
#include "unpack/rar4_headers.h"
#include "unpack/rar5_headers.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kestrune::unpack {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint8_t kRar4Stored = 0x30;
// Names of entries not written, listed in the one line that reports them.
constexpr std::size_t kNamesShown = 5;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; false when close reports an error (a late write error).
    bool reset() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || platform::closeFile(fd) == 0;
    }

private:
    int fd_;
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

ArchivePtr newReader() {
    ArchivePtr a(archive_read_new());
    if (!a) return a;
    archive* r = a.get();
    for (auto support :
         {archive_read_support_format_7zip,  archive_read_support_format_ar,       archive_read_support_format_cab,
          archive_read_support_format_cpio,  archive_read_support_format_iso9660,  archive_read_support_format_lha,
          archive_read_support_format_rar,   archive_read_support_format_rar5,     archive_read_support_format_tar,
          archive_read_support_format_warc,  archive_read_support_format_xar,      archive_read_support_format_zip,
          archive_read_support_filter_bzip2, archive_read_support_filter_compress, archive_read_support_filter_gzip,
          archive_read_support_filter_lz4,   archive_read_support_filter_lzip,     archive_read_support_filter_lzma,
          archive_read_support_filter_uu,    archive_read_support_filter_xz,       archive_read_support_filter_zstd})
        support(r);
    // RAR 4 names without the Unicode flag are in the code page of the
    // Chinese Windows that wrote them.
    archive_read_set_options(r, "rar:hdrcharset=CP936");
    return a;
}

std::string errorText(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown error";
}

// The last component of a name, "/" and "\" both separating (archives from
// Windows may use either).
std::string lastComponent(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool usableName(const std::string& leaf) {
    return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('\0') == std::string::npos;
}

bool writeAll(int fd, const char* data, std::size_t size) { return platform::writeAll(fd, data, size); }

// "/" and "\" as one separator, as in lastComponent.
std::string slashed(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

std::uint64_t headerPosition(archive* a) {
    return static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_read_header_position(a)));
}

// The RAR 4 header of the entry libarchive has just read, when our own walk
// of the headers agrees with libarchive about it.
std::optional<Rar4FileHeader> matchingRarHeader(Rar4Headers& headers, archive* a, archive_entry* e,
                                                const char* libarchiveName) {
    std::optional<Rar4FileHeader> h = headers.fileHeaderAtOrAfter(headerPosition(a));
    if (!h || h->directory != (archive_entry_filetype(e) == AE_IFDIR)) return std::nullopt;
    if (archive_entry_size_is_set(e) && static_cast<std::uint64_t>(archive_entry_size(e)) != h->unpackedSize &&
        archive_entry_filetype(e) == AE_IFREG)
        return std::nullopt;
    // libarchive turned "\" into "/" before converting; so do we here.
    if (!h->unicode && libarchiveName && slashed(h->utf8Name().value_or("")) != libarchiveName) return std::nullopt;
    return h;
}

// libarchive gives a RAR 4 file header that repeats the name of the header
// before it as the next part of that file: an entry with nothing set, not
// even a type or a size (every entry libarchive reads has both).
bool takenForContinuation(archive_entry* e) {
    return archive_entry_filetype(e) == 0 && !archive_entry_size_is_set(e) && !archive_entry_pathname(e) &&
           !archive_entry_pathname_w(e);
}

// The RAR 5 file header that goes with the entry libarchive has just read, when
// the two agree about it.
bool rar5HeaderMatches(const Rar5FileHeader& h, archive_entry* e, const char* libarchiveName) {
    if (h.directory != (archive_entry_filetype(e) == AE_IFDIR)) return false;
    if (!libarchiveName || slashed(h.name) != slashed(libarchiveName)) return false;
    if (h.sizeKnown && archive_entry_size_is_set(e) && archive_entry_filetype(e) == AE_IFREG && !h.link &&
        static_cast<std::uint64_t>(archive_entry_size(e)) != h.unpackedSize)
        return false;
    return true;
}

// What an entry's written data must come to, where the archive says.
struct Expected {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> crc;
};

// Data copied straight from the archive file: a stored RAR 4 entry that
// libarchive does not give.
struct StoredData {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class Unpacker {
public:
    Unpacker(const UnpackOptions& options, UnpackResult& result) : options_(options), result_(result) {}

    void run(const std::string& archivePath, const std::string& dir) {
        dirFd_ = Fd(platform::openFolder(dir));
        if (!dirFd_) return problem("cannot open the directory " + dir + ": " + std::strerror(errno));
        archiveFd_ = Fd(platform::openFile(archivePath, platform::forReading));
        if (!archiveFd_) return problem("cannot open " + archivePath + ": " + std::strerror(errno));
        ArchivePtr reader = newReader();
        a_ = reader.get();
        if (!a_) return problem("out of memory");
        if (archive_read_open_fd(a_, archiveFd_.get(), kChunk) != ARCHIVE_OK)
            return problem("not an archive that can be read: " + errorText(a_));
        bool stopped = false;
        la_int64_t lastFailedAt = -1;
        for (;;) {
            archive_entry* e = nullptr;
            const int r = archive_read_next_header(a_, &e);
            if (r == ARCHIVE_EOF) break;
            if (r == ARCHIVE_FAILED && archive_read_header_position(a_) != lastFailedAt) {
                // This header is unusable, the next may do (as long as the
                // reader moves on).
                lastFailedAt = archive_read_header_position(a_);
                fail("an entry cannot be read: " + errorText(a_));
                continue;
            }
            if (r < ARCHIVE_WARN) {
                fail("the archive cannot be read further: " + errorText(a_));
                stopped = true;
                break;
            }
            if (!entry(e)) {
                stopped = true;
                break;
            }
        }
        if (!stopped && archive_format(a_) == ARCHIVE_FORMAT_RAR_V5) {
            if (!rar5Headers_) rar5Headers_.emplace(archiveFd_.get());
            if (rar5Headers_->walkToEnd() == Rar5Headers::End::CutShort)
                fail("the archive stops before its end-of-archive header: it is cut short");
        }
        if (!stopped && archive_format(a_) == ARCHIVE_FORMAT_RAR) {
            // Every file header our walk saw went with an entry libarchive
            // gave, or some were never read.
            if (!rarHeaders_) rarHeaders_.emplace(archiveFd_.get());
            rarHeaders_->walkToEnd();
            if (const std::uint64_t missed = rarHeaders_->fileHeadersPassed(); missed > 0)
                fail("file headers never read (their entries are missing): " + std::to_string(missed));
        }
        if (result_.skipped > 0) {
            // One line for them all: an archive may hold thousands.
            std::string names;
            for (const std::string& n : skippedNames_) names += (names.empty() ? "" : ", ") + n;
            const std::size_t more = static_cast<std::size_t>(result_.skipped) - skippedNames_.size();
            if (more > 0) names += " and " + std::to_string(more) + " more";
            problem("not written, as links, devices or other special files: " + names);
        }
        const bool everything = !stopped && result_.failed == 0 && result_.skipped == 0;
        if (everything && result_.written.empty())
            problem(result_.folders > 0 ? "nothing to unpack: the archive holds folders only"
                                        : "nothing to unpack: the archive holds no files");
        result_.complete = everything && !result_.written.empty();
    }

private:
    void problem(std::string text) { result_.problems.push_back(std::move(text)); }
    void fail(std::string text) {
        ++result_.failed;
        problem(std::move(text));
    }
    void notWritten(const std::string& name) {
        ++result_.skipped;
        if (skippedNames_.size() < kNamesShown) skippedNames_.push_back(name);
    }

    // One entry; false to stop unpacking.
    bool entry(archive_entry* e) {
        const char* libarchiveName = archive_entry_pathname_utf8(e);
        std::optional<Rar4FileHeader> rar;
        if (archive_format(a_) == ARCHIVE_FORMAT_RAR) {
            if (!rarHeaders_) rarHeaders_.emplace(archiveFd_.get());
            if (takenForContinuation(e)) return rar4Continuation();
            rar = matchingRarHeader(*rarHeaders_, a_, e, libarchiveName);
        }
        std::optional<Rar5FileHeader> rar5;
        if (archive_format(a_) == ARCHIVE_FORMAT_RAR_V5 && rar5InStep_) {
            // One file header per entry, in order; once the two disagree the
            // walk is of no more use.
            if (!rar5Headers_) rar5Headers_.emplace(archiveFd_.get());
            rar5 = rar5Headers_->nextFileHeader();
            if (!rar5 || !rar5HeaderMatches(*rar5, e, libarchiveName)) {
                rar5.reset();
                rar5InStep_ = false;
            }
        }
        // libarchive gives a RAR 5 junction or file copy as an empty regular
        // file; its header shows the redirection.
        const bool redirected = archive_entry_hardlink(e) || (rar5 && rar5->link);
        if (archive_entry_filetype(e) == AE_IFDIR && !redirected) {
            ++result_.folders;
            return true;
        }
        if (archive_entry_filetype(e) != AE_IFREG || redirected) {
            notWritten(libarchiveName ? libarchiveName : rar ? rar->utf8Name().value_or("?") : "?");
            return true;
        }
        std::string name;
        if (libarchiveName) {
            name = libarchiveName;
        } else if (rar && rar->utf8Name()) {
            // A GBK name libarchive split at a 0x5C byte; on Windows also a
            // packed Unicode name, which libarchive there gives no UTF-8 form
            // of. The header's own decoding reads both alike on every system.
            name = *rar->utf8Name();
        } else {
            fail("an entry's name cannot be read: " + errorText(a_));
            return true;
        }
        Expected expected;
        if (archive_entry_size_is_set(e)) expected.size = static_cast<std::uint64_t>(archive_entry_size(e));
        // libarchive checks no CRC of a stored RAR entry; we check every one.
        if (rar && !rar->split) expected.crc = rar->crc;
        if (rar5 && rar5->crc && !rar5->split && !rar5->encrypted) expected.crc = *rar5->crc;
        return writeFile(name, expected, std::nullopt);
    }

    // A RAR 4 file header libarchive took for the next part of the entry
    // before it (see rar4_headers.h): a stored file is copied out of the
    // archive here; anything else that is no folder cannot be written.
    bool rar4Continuation() {
        const std::optional<Rar4FileHeader> h = rarHeaders_->fileHeaderAtOrAfter(headerPosition(a_));
        if (!h) {
            fail("an entry cannot be read: it repeats the name of the entry before it");
            return true;
        }
        const std::optional<std::string> name = h->utf8Name();
        if (h->kind() == Rar4FileHeader::Kind::Directory) {
            ++result_.folders;
            return true;
        }
        if (h->kind() == Rar4FileHeader::Kind::Other) {
            notWritten(name.value_or("?"));
            return true;
        }
        std::string why;
        if (!name)
            why = "its Unicode name does not decode";
        else if (h->encrypted)
            why = "it is encrypted";
        else if (h->split)
            why = "it is continued from or in another volume";
        else if (h->method != kRar4Stored || h->packedSize != h->unpackedSize)
            why = "it is compressed and repeats the name of the entry before it";
        if (!why.empty()) {
            fail(name.value_or("an entry") + ": cannot be unpacked: " + why);
            return true;
        }
        return writeFile(*name, {h->unpackedSize, h->crc}, StoredData{h->dataOffset, h->packedSize});
    }

    // Writes one regular file under the last component of name; false to
    // stop unpacking. The data comes from libarchive, or from stored.
    bool writeFile(const std::string& name, const Expected& expected, const std::optional<StoredData>& stored) {
        const std::string leaf = files::printableName(lastComponent(name));
        if (!usableName(leaf)) {
            fail("no usable file name in \"" + name + "\"");
            return true;
        }
        if (expected.size && *expected.size > options_.maxTotalBytes - result_.bytesWritten) {
            fail(limitText(name));
            return false;
        }

        // Locked while it is written: a download of a file of this name
        // that comes meanwhile is refused rather than writing into it. One
        // that opened the new file in the moment before the lock has it to
        // itself, and the next free name is taken.
        files::CreatedFile out;
        Fd fd;
        for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
            out = names_.create(dirFd_.get(), leaf);
            fd = Fd(out.fd);
            if (fd && !files::tryLockFile(fd.get(), files::LockKind::exclusive)) {
                out.error = EWOULDBLOCK;
                fd.reset();
            }
        }
        if (!fd) {
            fail("cannot create " + leaf + ": " + std::strerror(out.error));
            return true;
        }

        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        const Outcome outcome = stored ? copyStored(*stored, fd.get(), size, crc) : copyData(fd.get(), size, crc);
        std::string why;
        if (outcome == Outcome::ReadError) why = "read error: " + readError_;
        if (outcome == Outcome::WriteError) why = std::string("write error: ") + std::strerror(errno);
        if (outcome == Outcome::OverLimit) why = limitText(name);
        if (why.empty() && expected.size && size != *expected.size)
            why = "the data is " + std::to_string(size) + " bytes, the header says " + std::to_string(*expected.size);
        if (why.empty() && expected.crc && crc != *expected.crc) why = "CRC error";
        if (!fd.reset() && why.empty()) why = std::string("write error: ") + std::strerror(errno);
        result_.bytesWritten += size;
        if (!why.empty()) {
            platform::removeFileIn(dirFd_.get(), out.name);
            fail(name + ": " + why);
            return outcome != Outcome::OverLimit;
        }
        result_.written.push_back(out.name);
        return true;
    }

    enum class Outcome { Ok, ReadError, WriteError, OverLimit };

    // Writes a piece of data read; Ok to go on.
    Outcome take(int fd, const char* data, std::size_t n, std::uint64_t& size, std::uint32_t& crc) {
        if (n > options_.maxTotalBytes - result_.bytesWritten - size) return Outcome::OverLimit;
        if (!writeAll(fd, data, n)) return Outcome::WriteError;
        crc = crc32Update(crc, data, n);
        size += n;
        return Outcome::Ok;
    }

    Outcome copyData(int fd, std::uint64_t& size, std::uint32_t& crc) {
        for (;;) {
            const la_ssize_t n = archive_read_data(a_, buffer_.get(), kChunk);
            if (n == 0) return Outcome::Ok;
            if (n < 0) {
                readError_ = errorText(a_);
                return Outcome::ReadError;
            }
            const Outcome o = take(fd, buffer_.get(), static_cast<std::size_t>(n), size, crc);
            if (o != Outcome::Ok) return o;
        }
    }

    Outcome copyStored(const StoredData& stored, int fd, std::uint64_t& size, std::uint32_t& crc) {
        std::uint64_t at = stored.offset;
        std::uint64_t left = stored.size;
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
            const std::int64_t n = platform::readAt(archiveFd_.get(), at, buffer_.get(), want);
            if (n <= 0) {
                readError_ = n == 0 ? "the archive ends inside the entry's data" : std::strerror(errno);
                return Outcome::ReadError;
            }
            const Outcome o = take(fd, buffer_.get(), static_cast<std::size_t>(n), size, crc);
            if (o != Outcome::Ok) return o;
            at += static_cast<std::uint64_t>(n);
            left -= static_cast<std::uint64_t>(n);
        }
        return Outcome::Ok;
    }

    std::string limitText(const std::string& name) const {
        return name + ": stopping, the files would pass " + std::to_string(options_.maxTotalBytes) + " bytes in total";
    }

    const UnpackOptions& options_;
    UnpackResult& result_;
    Fd dirFd_;
    Fd archiveFd_;
    archive* a_ = nullptr;
    files::FreeNames names_;
    std::unique_ptr<char[]> buffer_{new char[kChunk]};
    std::string readError_;
    std::vector<std::string> skippedNames_;
    std::optional<Rar4Headers> rarHeaders_;
    std::optional<Rar5Headers> rar5Headers_;
    bool rar5InStep_ = true;
};

}  // namespace

UnpackResult unpackArchive(const std::string& archivePath, const std::string& dir, const UnpackOptions& options) {
    // libarchive converts names to the character set of the current locale;
    // the names must come out as UTF-8 whatever the process locale is (our
    // tests run under LANG=C, the program under whatever the desktop has).
    const std::shared_ptr<void> utf8 = platform::useUtf8LocaleOnThisThread();
    UnpackResult result;
    Unpacker(options, result).run(archivePath, dir);
    return result;
}

int exitStatus(const UnpackResult& result) { return result.complete ? 0 : 1; }

}  // namespace kestrune::unpack
