// Downloader: moves one address into one file, continuing a file that an
// earlier, unfinished transfer left behind.
//
// The request carries fixed header lines and "Range:bytes=N-", N the length
// of the file already there, spelled exactly so. The answer is judged before
// a byte is written:
//   206 whose Content-Range starts at N    the body is appended
//   200 (the server ignored the range)     the file is written again from 0
//   416 whose size is N                    the file is complete; nothing written
//   416 whose size is below N              the part is longer than the file:
//                                          fetched again from 0 (restarted)
//   anything else, a 206 starting elsewhere
//                                          nothing written, the file untouched,
//                                          start() fails
// A transfer that begins the file from its first byte (N = 0, or a 200)
// records the answer's full size, ETag and Last-Modified beside the file
// (part_record.h); the record goes when the file is complete. On a resume
// the 206 (or the 416) is held against that record (maySameFile): another
// size or Last-Modified (or, where none was recorded, another ETag) means
// the server holds another file now, so the partial file is discarded and
// fetched again from 0 — a second request, "Range:bytes=0-" — and the caller
// is told (restarted). Without any record (a partial file of an older
// version, or another program's) a resume is judged as above alone; a
// record that is there but cannot be read as ours restarts the part before
// anything is asked.
// The body goes to the file in chunks of 10240 bytes (the last one shorter),
// each written as soon as it is whole and followed by the progress routine;
// it is never held in memory beyond one chunk. A transfer that fails midway
// keeps every byte that came, a short write's too. Sizes and lengths are
// 64-bit. A transfer that hears nothing for 60 s fails.
//
// The address goes out as given, but for its path: UTF-8, with the bytes a
// path cannot hold as they are percent-encoded (requestUrlOf). Its extension
// is taken from the last segment of its path alone.
//
// Texts are GBK; a path becomes UTF-8 only to open the file. A target name
// that is not a plain file name ("/", NUL, "." or "..") is never opened, so
// the file cannot land outside the chosen directory; nor is a target that is
// anything but a regular file: a symbolic link there is never followed
// (O_NOFOLLOW), a directory, device or pipe never opened for writing.
// Whenever prepare() or start() gives false, failure() says why.
//
// One download at a time per target: prepare() takes an exclusive lock on
// the target (files/file_lock.h) and keeps it until releaseTarget() — past
// start(), so that the caller unpacks and converts the file under it. A
// target another download holds is refused at once and left as it is.
//
// Everything runs on the calling (window) thread. The progress routine may
// handle window events, and one of them may call stop(): the transfer sees
// the stop before it reads again, closes its file and calls the exit routine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "download/download_failure.h"
#include "download/part_record.h"
#include "download/response_judging.h"

namespace kestrune::http {
struct TransferResult;
}

namespace kestrune::download {

// Why a transfer began the file again from its first byte, throwing away
// the part it found.
struct Restart {
    enum class Why {
        fileChanged,     // the server's file is not the one the part was of
        recordUnusable,  // the part's record is there but cannot be read as ours
    };
    Why why = Why::fileChanged;
    PartRecord::Problem problem = PartRecord::Problem::none;  // recordUnusable: what is wrong
    std::string detail;                                       // the system's words, where it said any
    std::string record;                                       // the record's path (GBK)
};

// "the record of the part cannot be read (R): the part is fetched again
// from its first byte" and the window's Chinese for it; for a changed file
// fileChangedText() of download_window.h is said.
std::string describeRestart(const Restart& restart);
std::string describeRestartInChinese(const Restart& restart);

// The address a download requests for url (GBK): scheme and host as given;
// the rest as UTF-8 with the bytes a path cannot hold as they are
// percent-encoded — bytes from 0x80, control characters, the space and
// " # < > \ ^ ` { | } — and a "%" that begins no escape ("%25"). "/", "?",
// "=", "&" and escapes already there stay, so a query asks for what it
// names and a server that refuses "%2F" finds the file.
std::string requestUrlOf(const std::string& url);

// The extension of an address: the last segment of its path (before any
// "?") from its last "." on, the dot included; empty when that segment has
// no dot (a dot in the host is no extension).
std::string extensionOf(const std::string& url);

// Where prepare() takes the target's directory and name from when the caller
// does not keep a path of its own: the download window's 编辑框_存放目录 and
// its title (GBK). Unset, both are empty.
struct TargetNaming {
    std::function<std::string()> directory;
    std::function<std::string()> title;
};

class Downloader {
public:
    Downloader() = default;
    // stop(), and the file is closed.
    ~Downloader();
    // The same numbers and texts; the copy has its own descriptor of the same
    // open file (duplicated), so closing one leaves the other open.
    Downloader(const Downloader& other);
    Downloader& operator=(const Downloader& other);

    // Takes an http:// or https:// address (exact case; anything else: false,
    // nothing touched), works out the target path (the naming's directory,
    // "/", its title and the address's extension, given back in path; with
    // keepPath the caller's path as it is), opens that file without
    // truncating it (created when missing; refused when it is not a regular
    // file), locks it (refused, and left as it was, when another download
    // holds it) and takes its length as the bytes received. False while a
    // transfer runs. A target held from an earlier prepare() is released.
    bool prepare(const std::string& url, std::string& path, bool keepPath);
    // Transfers the prepared address into the prepared file; true when the
    // file is complete. progressCallback runs after every chunk written,
    // exitCallback once when a stop ended the transfer, restarted once when
    // the part found was thrown away and the file is fetched again from its
    // first byte. The file is closed whenever start returns; the target
    // stays locked.
    bool start(const std::function<void()>& progressCallback, const std::function<void()>& exitCallback,
               const std::function<void(const Restart&)>& restarted = {});
    // Lets another download take the target; outside a transfer the file is
    // closed too (the lock goes with its last descriptor). Harmless when
    // none is held.
    void releaseTarget();
    // Whether a target is held (from prepare() until releaseTarget()).
    bool holdsTarget() const { return targetLock_ >= 0; }
    // Why the last prepare() or start() gave false (kind none after a true).
    const DownloadFailure& failure() const { return failure_; }
    std::int64_t bytesReceived() const { return received_; }
    // What the file will hold: the answer's Content-Length and the bytes it
    // continues; just the bytes present when the length is not known.
    std::int64_t bytesTotal() const { return total_; }
    // The address's text after its last "/".
    std::string fileName() const { return urlFileName_; }
    // The extension of the address (extensionOf).
    std::string fileExtension() const { return urlExtension_; }
    // received * 100 / total, truncated; 0 while total is 0. Passes 100 when
    // a body of unknown length brings more than the total.
    int percentDone() const;
    std::int64_t elapsedSeconds() const { return unixNow() - startTime_; }
    std::string targetPath() const { return path_; }
    // Asks a running transfer to stop before its next read; when none runs,
    // closes the file. Harmless any number of times.
    void stop();
    bool isRunning() const { return running_; }

    // The text's UTF-8 bytes, each as "%" and its value in upper-case hex
    // without a leading zero ("\n" -> "%A").
    static std::string percentEncodeUtf8(std::string_view text);
    // Whole seconds from the local date-time 1970-01-01 08:00:00 to the
    // current local date-time.
    static std::int64_t unixNow();
    // The local date-time 1970-01-01 08:00:00 plus seconds.
    static std::chrono::local_seconds timeFromUnix(std::int64_t seconds);

    void setTargetNaming(TargetNaming naming) { naming_ = std::move(naming); }
    // On: while the transfer waits for the network (a slow or silent
    // server), the window thread handles its pending events about every
    // 25 ms through the transport's pump hook, not only after each chunk.
    // The desktop window turns it on so that it stays painted and answers
    // its buttons during the wait. Off (the default): events are handled
    // after each chunk only.
    void setPumpWhileWaiting(bool on) { pumpWhileWaiting_ = on; }
    // The address start() requests: requestUrlOf the prepared one.
    const std::string& requestUrl() const { return requestUrl_; }

private:
    enum class TransferEnd { complete, stopped, failed, otherFile };
    // One request for the bytes from received_ on, its answer judged (against
    // record, when there is one) and its body written.
    TransferEnd transfer(const std::optional<FileIdentity>& record, const std::function<void()>& progressCallback);
    void closeFile();
    // Throws the part away (and its record): the next transfer starts from 0.
    bool discardPart(const std::string& onDisk);
    // Says why a transfer that neither finished nor was stopped failed: the
    // transport's reason or the answer refused go to the failure watchers
    // too, as a failed request.
    void noteFailedTransfer(const http::TransferResult& result, std::optional<Verdict> verdict, std::int64_t offset,
                            int writeError);
    // The target's path on the file system (UTF-8).
    std::string onDiskPath() const;

    int fileHandle_ = -1;
    // The target's lock: a descriptor of its own on the same open file, so it
    // outlasts fileHandle_ (closed when start() returns).
    int targetLock_ = -1;
    std::int64_t received_ = 0;
    std::string address_;  // as prepare() was given it
    std::string requestUrl_;
    std::int64_t total_ = 0;
    bool running_ = false;
    bool stopRequested_ = false;
    std::string urlFileName_;
    std::string urlExtension_;
    std::string path_;
    std::int64_t startTime_ = 0;
    TargetNaming naming_;
    DownloadFailure failure_;
    bool pumpWhileWaiting_ = false;
};

}  // namespace kestrune::download
