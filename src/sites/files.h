// The files the stand-in sites serve: books as .txt, books and sample
// archives as RAR, and blobs of any size for transfer tests.
//
// Every server answers GET /files/[MODE/...]NAME (the 奇书网 download host
// also /rar/[MODE/...]NAME, 知轩藏书 also /mirror/..., 听涛书库 also
// /dl/ID/[MODE/...]NAME for the file of book ID). NAME is, after the
// path is percent-decoded and turned from UTF-8 into GBK:
//   <title>.txt / <title>.rar  a book of the server's own source (the RAR
//                              holds "<title>.txt"; names in UTF-8 with the
//                              Unicode flag on 久久小说, GBK elsewhere)
//   sample-<N>.bin             N bytes (at most 64 MiB) of a fixed pattern
//   archive-gbk.rar            two entries with GBK names
//   archive-unicode.rar        two entries with UTF-8 names (flag 0x200)
//   archive-folder.rar         a folder entry 正文 and 正文\第一卷.txt
//   archive-dotdot.rar         an entry named ..\escape.txt beside a plain one
//
// Modes (any number, in any order, before NAME):
//   no-range      Range is ignored: 200 with the whole file
//   status-NNN    answers NNN with an HTML error page instead of the file
//   cut-N         sends N bytes of the body, then closes the connection
//                 (the Content-Length still names the full length)
//   slow-MS       the body goes out in 4 KiB pieces, MS milliseconds apart
//   chunked       no Content-Length: chunked transfer encoding
//   redirect-N    302 to the same address with redirect-(N-1) (the segment
//                 is dropped at 1), so N redirects precede the file
// Range "bytes=N-", "bytes=N-M" and "bytes=-N" are honoured otherwise (206
// with Content-Range); a start at or past the end answers 416 with
// "Content-Range: bytes */SIZE". Several ranges in one header are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::sites {

// The bytes served for NAME (GBK) by the site of source (0 to 3; -1 for
// the update site, which has only the sample files). nullopt: 404.
std::optional<std::string> siteFile(int source, std::string_view name);

}  // namespace kestrune::sites
