// Why a download could not be prepared or did not finish, as the Downloader
// records it, and the two ways of saying it: plain English for the headless
// command's "kestrune: REASON" line, Chinese for the download window.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::download {

struct DownloadFailure {
    enum class Kind {
        none,         // nothing failed
        busy,         // prepare() while a transfer runs
        targetBusy,   // subject: the target, which another download holds
        notHttp,      // subject: the address
        badFileName,  // subject: the name made from the title and extension
        noFolder,     // subject: the folder
        notAFolder,   // subject: the folder (something else has its name)
        link,         // subject: the target, a symbolic link (never written through)
        notAFile,     // subject: the target, a directory, device, pipe…
        cannotOpen,   // subject: the target; detail: the system's words
        notPrepared,  // start() without a prepared file
        request,      // subject: the address; detail: the request's reason (English)
        diskFull,     // subject: the target (no space, quota or file size limit)
        cannotWrite,  // subject: the target; detail: the system's words
        stopped,      // stop() ended the transfer: no failure to report
    };
    Kind kind = Kind::none;
    std::string subject;  // GBK
    std::string detail;
    // The bytes the file holds when the transfer ended.
    std::int64_t kept = 0;

    // A failure a download window or command reports (none and stopped are
    // not).
    bool reported() const { return kind != Kind::none && kind != Kind::stopped; }
};

// "disk full after 20000 bytes; the rest can be resumed", "no such folder:
// /x", … (GBK: the subject is said as it is).
std::string describeFailure(const DownloadFailure& failure);
// "下载失败：连接被拒绝（已保存 20000 字节，再按下载可继续）", … (GBK).
std::string describeFailureInChinese(const DownloadFailure& failure);

}  // namespace kestrune::download
