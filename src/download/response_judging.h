// How the Downloader judges an answer to its ranged request, from the status
// and the header block alone, before a byte of the body is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::download {

enum class Verdict {
    append,    // a 206 whose Content-Range starts at the offset
    rewrite,   // a 200: the server ignored the range, the file is written from 0
    complete,  // a 416 whose size is the offset: nothing more to fetch
    refetch,   // a 416 whose size is below the offset: the part is longer than
               // the server's file, which is fetched again from 0
    refused,   // anything else: nothing is written
};

struct ResponseJudgement {
    Verdict verdict = Verdict::refused;
    // What the file will hold: offset plus Content-Length for an append, the
    // Content-Length for a rewrite, else the offset. A length that is missing
    // or not a plain decimal number counts 0.
    std::int64_t total = 0;
};

// http::headerField of a response's header block past its status line.
std::optional<std::string_view> responseHeaderField(std::string_view block, std::string_view name);

// The answer to a request for the bytes from offset (>= 0) on.
ResponseJudgement judgeResponse(long status, std::string_view block, std::int64_t offset);

// What an answer says of the file as a whole, to tell one version of a file
// from another: its full size and its validators, each where given.
struct FileIdentity {
    std::optional<std::int64_t> size;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;

    bool empty() const { return !size && !etag && !lastModified; }
    bool operator==(const FileIdentity&) const = default;
};

// The identity an answer gives: the size after the "/" of Content-Range for
// a 206 or a 416, the Content-Length for a 200; ETag and Last-Modified as
// they stand (nothing for any other status).
FileIdentity identityOf(long status, std::string_view block);

// Whether two identities can be of the same file. The size and the
// Last-Modified decide where both identities know them; the ETag decides
// only where no Last-Modified was recorded, since servers behind a load
// balancer give one file a different ETag on each machine (an ETag made
// from the inode). ETags compare weakly: "W/" aside, the tags are equal. A
// field only one of them knows tells nothing.
bool maySameFile(const FileIdentity& recorded, const FileIdentity& answered);

}  // namespace kestrune::download
