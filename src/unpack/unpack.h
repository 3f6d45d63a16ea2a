// Unpacking a downloaded archive flat into one directory: the work of the
// kestrune-unpack program, which the download window runs as a child (so that
// a crash on a hostile archive stays in the child) and whose exit status
// decides whether the archive is deleted.
//
// What it promises:
//   * formats: RAR 4, RAR 5, zip, 7z, tar, cpio, ar, cab, lha, ISO 9660, xar,
//     WARC, plain or under gzip, bzip2, xz, lzma, lzip, zstd, lz4, compress or
//     uuencode. Not the formats that would read other local files (mtree) or
//     take any file for an archive (raw, empty), and no filter that runs an
//     outside program;
//   * names: a RAR 4 name without the Unicode flag is GBK (code page 936),
//     every other name is read as its format says; names are written as UTF-8,
//     their control characters and stray bytes each made "_"
//     (files/printable_name.h), so every name written lists as itself;
//   * layout: each regular entry is written under the last component of its
//     name only ("/" and "\" both separate); a name already present in the
//     directory gets the first free NAME(1).EXT, NAME(2).EXT, ..., found in
//     constant time per entry however many entries share a name;
//   * every entry: each regular entry is written, also when its name repeats
//     the entry before it (a RAR 4 reader takes such a header for the next
//     part of one file; our own walk of the headers finds it, and a stored
//     one is copied out, a compressed one fails);
//   * not written: symbolic and hard links, devices, fifos, sockets, and the
//     other redirections of RAR 5 (junctions, file copies). Directories are
//     not content: each file in them is written flat, the folder itself
//     makes nothing;
//   * containment: every file is created relative to the directory's
//     descriptor with O_CREAT | O_EXCL | O_NOFOLLOW, under a single component
//     that is neither empty, "." nor "..": nothing is written outside the
//     directory and no existing file or link is ever opened;
//   * integrity: a file counts as written only when its data read without an
//     error, its size matches the size in its header and, for RAR 4 and
//     RAR 5, its CRC32 matches the header's (libarchive checks no CRC of a
//     stored RAR entry). A file that fails is removed again;
//   * a cap: unpacking stops before the total written passes maxTotalBytes;
//   * complete (exit status 0, after which the caller deletes the archive)
//     only when the archive was read to its end, every entry that is not a
//     folder was written (nothing failed, nothing was skipped as a link or a
//     device) and at least one file was: an empty archive, or one of folders
//     or links only, is not complete. Otherwise the problems say why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::unpack {

struct UnpackOptions {
    std::uint64_t maxTotalBytes = std::uint64_t{4} << 30;  // 4 GiB
};

struct UnpackResult {
    // The archive was read to its end, every entry but the folders was
    // written, and there was at least one.
    bool complete = false;
    std::vector<std::string> written;  // UTF-8 names created in the directory, in order
    int failed = 0;                    // regular entries (or unreadable headers) not written
    int skipped = 0;                   // links, devices and other special entries, not written
    int folders = 0;                   // directory entries (nothing to write)
    std::uint64_t bytesWritten = 0;
    std::vector<std::string> problems;  // one line per failure, UTF-8
};

// Unpacks the archive at archivePath into the existing directory dir.
// Thread-safe: the UTF-8 character type the name conversions need is set for
// the calling thread only, for the duration of the call.
UnpackResult unpackArchive(const std::string& archivePath, const std::string& dir, const UnpackOptions& options = {});

// The exit status of kestrune-unpack for a result: 0 when complete, else 1.
// (2, bad usage, is the program's own.)
int exitStatus(const UnpackResult& result);

}  // namespace kestrune::unpack
