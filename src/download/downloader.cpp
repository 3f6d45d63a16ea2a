#include "download/downloader.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <system_error>

#include "download/part_record.h"
#include "download/response_judging.h"
#include "files/file_lock.h"
#include "files/printable_name.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "http/url.h"
#include "platform/files.h"
#include "platform/system.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::download {
namespace {

using namespace std::chrono_literals;

// The body is written in pieces of at most this size, each followed by the
// progress routine.
constexpr std::size_t kChunkBytes = 10240;
// What libcurl reads from the connection at a time. Larger than a chunk: a
// read of this size is written as several chunks, each with its progress
// call and its look at stop(), and a stop still ends the transfer before
// anything more is read from the network.
constexpr std::size_t kReceiveBufferBytes = 131072;
// Connect time-out, and how long a transfer may hear nothing.
constexpr std::chrono::milliseconds kTimeout = 60s;

using platform::uptimeMilliseconds;

// Writes every byte, a short write followed by the rest; gives the count
// written, and sets error when it stops short.
std::size_t writeAll(int fd, const char* data, std::size_t size, int& error) {
    std::size_t done = 0;
    if (!platform::writeAll(fd, data, size, &done)) error = errno;
    return done;
}

// No room for more: no space, a quota, or the limit on a file's size.
bool noRoom(int error) { return platform::isNoRoom(error); }

DownloadFailure failureOf(DownloadFailure::Kind kind, std::string subject = {}, std::string detail = {},
                          std::int64_t kept = 0) {
    return {kind, std::move(subject), std::move(detail), kept};
}

std::string systemWords(int error) { return std::generic_category().message(error); }

// The folder of a path: up to its last "/" ("/" itself for a file in the
// root); "." without one. "/" never occurs inside a GBK character.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the target could not be opened.
DownloadFailure openFailure(int error, const std::string& target) {
    using Kind = DownloadFailure::Kind;
    switch (error) {
        case ELOOP: return failureOf(Kind::link, target);
        case ENOENT: return failureOf(Kind::noFolder, folderOf(target));
        case ENOTDIR: return failureOf(Kind::notAFolder, folderOf(target));
        case EISDIR:
        case ENXIO: return failureOf(Kind::notAFile, target);
        default: return failureOf(Kind::cannotOpen, target, systemWords(error));
    }
}

// A name the file system takes as one file in the directory: the target can
// never be a directory or a file elsewhere.
bool plainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Bytes a path cannot carry as they are: past ASCII, control characters,
// the space, and what RFC 3986 leaves out of a path or gives another role
// ("#" ends the path at a fragment, which a client never sends).
bool encodedInPath(unsigned char b) {
    return b >= 0x80 || b <= 0x20 || b == 0x7F ||
           std::string_view("\"#<>\\^`{|}").find(static_cast<char>(b)) != std::string_view::npos;
}

// Where the path begins: the first "/" or "?" after the scheme's "//"
// (npos when the address has none).
std::size_t pathStart(std::string_view url) {
    const std::size_t scheme = url.find("//");
    return url.find_first_of("/?", scheme == std::string_view::npos ? 0 : scheme + 2);
}

}  // namespace

std::string requestUrlOf(const std::string& url) {
    // "/" never occurs inside a GBK character, so a byte search finds the head.
    const std::size_t hostStart = url.find("//") + 2;
    const std::size_t slash = url.find('/', hostStart);
    if (slash == std::string::npos) return url;
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string tail = text::utf8FromGbk(std::string_view(url).substr(slash + 1));
    std::string out = url.substr(0, slash + 1);
    out.reserve(out.size() + tail.size() * 3);
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const auto b = static_cast<unsigned char>(tail[i]);
        const bool escape = b == '%' && i + 2 < tail.size() && hexDigit(tail[i + 1]) && hexDigit(tail[i + 2]);
        if ((b == '%' && !escape) || encodedInPath(b)) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string extensionOf(const std::string& url) {
    const std::size_t start = pathStart(url);
    if (start == std::string::npos || url[start] != '/') return {};
    // "#" is part of the path here: the request sends it, encoded.
    const std::size_t end = std::min(url.find('?', start), url.size());
    const std::string_view path = std::string_view(url).substr(start, end - start);
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    const std::size_t dot = segment.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(segment.substr(dot));
}

std::string describeRestart(const Restart& restart) {
    if (restart.why == Restart::Why::fileChanged)
        return "the file on the server has changed: the part is fetched again from its first byte";
    std::string why;
    switch (restart.problem) {
        case PartRecord::Problem::link: why = "it is a symbolic link"; break;
        case PartRecord::Problem::notAFile: why = "it is not a regular file"; break;
        case PartRecord::Problem::unreadable: why = restart.detail; break;
        case PartRecord::Problem::notOurs:
        case PartRecord::Problem::none: why = "it is not a record this program wrote"; break;
    }
    return "the record of the part cannot be read (" + restart.record + ": " + why +
           "): the part is fetched again from its first byte";
}

std::string describeRestartInChinese(const Restart& restart) {
    using namespace text::literals;
    if (restart.why == Restart::Why::fileChanged) return u8"服务器上的文件已更改，重新下载"_gbk;
    std::string why;
    switch (restart.problem) {
        case PartRecord::Problem::link: why = u8"是符号链接"_gbk; break;
        case PartRecord::Problem::notAFile: why = u8"不是普通文件"_gbk; break;
        case PartRecord::Problem::unreadable: why = u8"无法读取："_gbk + restart.detail; break;
        case PartRecord::Problem::notOurs:
        case PartRecord::Problem::none: why = u8"内容无法识别"_gbk; break;
    }
    return u8"续传记录无法读取（"_gbk + why + u8"），从头重新下载"_gbk;
}

Downloader::~Downloader() {
    stop();
    closeFile();
    releaseTarget();
}

Downloader::Downloader(const Downloader& other)
    : fileHandle_(other.fileHandle_ >= 0 ? platform::duplicateFile(other.fileHandle_) : -1),
      targetLock_(other.targetLock_ >= 0 ? platform::duplicateFile(other.targetLock_) : -1),
      received_(other.received_),
      requestUrl_(other.requestUrl_),
      total_(other.total_),
      running_(other.running_),
      stopRequested_(other.stopRequested_),
      urlFileName_(other.urlFileName_),
      urlExtension_(other.urlExtension_),
      path_(other.path_),
      startTime_(other.startTime_),
      naming_(other.naming_),
      failure_(other.failure_),
      pumpWhileWaiting_(other.pumpWhileWaiting_) {}

Downloader& Downloader::operator=(const Downloader& other) {
    if (this == &other) return *this;
    closeFile();
    releaseTarget();
    if (other.fileHandle_ >= 0) fileHandle_ = platform::duplicateFile(other.fileHandle_);
    if (other.targetLock_ >= 0) targetLock_ = platform::duplicateFile(other.targetLock_);
    received_ = other.received_;
    requestUrl_ = other.requestUrl_;
    total_ = other.total_;
    running_ = other.running_;
    stopRequested_ = other.stopRequested_;
    urlFileName_ = other.urlFileName_;
    urlExtension_ = other.urlExtension_;
    path_ = other.path_;
    startTime_ = other.startTime_;
    naming_ = other.naming_;
    failure_ = other.failure_;
    pumpWhileWaiting_ = other.pumpWhileWaiting_;
    return *this;
}

void Downloader::closeFile() {
    if (fileHandle_ >= 0) platform::closeFile(fileHandle_);
    fileHandle_ = -1;
}

void Downloader::releaseTarget() {
    // The lock goes with the last descriptor of the file. A running transfer
    // keeps its own until it returns.
    if (!running_) closeFile();
    if (targetLock_ >= 0) platform::closeFile(targetLock_);
    targetLock_ = -1;
}

std::string Downloader::onDiskPath() const { return text::utf8FromGbk(path_); }

bool Downloader::prepare(const std::string& url, std::string& path, bool keepPath) {
    using Kind = DownloadFailure::Kind;
    failure_ = {};
    // A second transfer must not take the file from under a running one.
    if (running_) {
        failure_ = failureOf(Kind::busy);
        return false;
    }
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        failure_ = failureOf(Kind::notHttp, url);
        return false;
    }

    // "/" never occurs inside a GBK character, so a plain byte search does.
    address_ = url;
    urlFileName_ = url.substr(url.rfind('/') + 1);
    urlExtension_ = extensionOf(url);
    requestUrl_ = requestUrlOf(url);

    std::string target = path;
    if (!keepPath) {
        const std::string directory = naming_.directory ? naming_.directory() : std::string();
        // A title's control characters never reach the file system (files/printable_name.h).
        const std::string name = text::gbkFromUtf8(
            files::printableName(text::utf8FromGbk((naming_.title ? naming_.title() : std::string()) + urlExtension_)));
        target = directory + "/" + name;
        path = target;
        if (!plainFileName(name)) {
            failure_ = failureOf(Kind::badFileName, name);
            return false;
        }
    }
    // The name would end at a NUL: another file than the one asked for.
    if (target.find('\0') != std::string::npos) {
        failure_ = failureOf(Kind::badFileName, target);
        return false;
    }

    // Only ever a regular file: a link there could lead anywhere, and a
    // device or a pipe is no place for a book. What is there is looked at
    // before it is opened (opening a device may do something of its own),
    // and the open itself follows no link and waits for no pipe's reader.
    const std::string onDisk = text::utf8FromGbk(target);
    closeFile();
    releaseTarget();
    int fd = -1;
    // A download that held the file may have removed it (an unpacked
    // archive goes) between our open and our lock: the lock is then of a
    // file no longer there, and the name is opened again.
    for (int attempt = 0; fd < 0; ++attempt) {
        const platform::PathKind there = platform::kindOfPath(onDisk);
        if (there != platform::PathKind::missing && there != platform::PathKind::regular &&
            there != platform::PathKind::unknown) {
            failure_ = failureOf(there == platform::PathKind::link ? Kind::link : Kind::notAFile, target);
            return false;
        }
        fd = platform::openFile(onDisk, platform::forWriting | platform::createIfMissing | platform::noFollow);
        if (fd < 0) {
            failure_ = openFailure(errno, target);
            return false;
        }
        if (!platform::isRegularFile(fd)) {
            platform::closeFile(fd);
            failure_ = failureOf(Kind::notAFile, target);
            return false;
        }
        // Another download writing, unpacking or converting this file keeps
        // it to itself: nothing here touches it.
        if (!files::tryLockFile(fd, files::LockKind::exclusive)) {
            platform::closeFile(fd);
            failure_ = failureOf(Kind::targetBusy, target);
            return false;
        }
        if (!files::stillNamedBy(fd, onDisk)) {
            platform::closeFile(fd);
            fd = -1;
            if (attempt == 10) {
                failure_ = failureOf(Kind::targetBusy, target);
                return false;
            }
        }
    }
    const std::int64_t length = platform::seekToEnd(fd);
    const int lock = length < 0 ? -1 : platform::duplicateFile(fd);
    if (lock < 0) {
        failure_ = failureOf(Kind::cannotOpen, target, systemWords(errno));
        platform::closeFile(fd);
        return false;
    }
    fileHandle_ = fd;
    targetLock_ = lock;
    received_ = length;
    path_ = target;
    return true;
}

bool Downloader::discardPart(const std::string& onDisk) {
    removePartRecord(onDisk);
    if (!platform::emptyFile(fileHandle_)) {
        failure_ = failureOf(DownloadFailure::Kind::cannotWrite, path_, systemWords(errno), received_);
        return false;
    }
    received_ = 0;
    total_ = 0;
    return true;
}

bool Downloader::start(const std::function<void()>& progressCallback, const std::function<void()>& exitCallback,
                       const std::function<void(const Restart&)>& restarted) {
    using Kind = DownloadFailure::Kind;
    running_ = true;
    stopRequested_ = false;
    failure_ = {};

    TransferEnd end = TransferEnd::failed;
    if (fileHandle_ < 0 || requestUrl_.empty()) {
        failure_ = failureOf(Kind::notPrepared);
    } else {
        const std::string onDisk = onDiskPath();
        // A record speaks only for a part that is there.
        const PartRecord record = received_ > 0 ? readPartRecord(onDisk) : PartRecord();
        bool discarded = false;
        if (!record.usable()) {
            // Something stands in the record's place that is not our record:
            // the part can no longer be told from another file's, so it is
            // not continued.
            discarded = discardPart(onDisk);
            if (discarded && restarted)
                restarted({Restart::Why::recordUnusable, record.problem, record.detail,
                           text::gbkFromUtf8(partRecordPath(onDisk))});
            end = discarded ? transfer(std::nullopt, progressCallback) : TransferEnd::failed;
        } else {
            end = transfer(record.identity, progressCallback);
        }
        if (end == TransferEnd::otherFile) {
            // The part belongs to a file the server no longer holds (or is
            // longer than the one it holds): it goes, and the server's file
            // is fetched from its first byte.
            end = TransferEnd::failed;
            if (discardPart(onDisk)) {
                if (restarted) restarted({Restart::Why::fileChanged, {}, {}, {}});
                // Held against no record: this answer is the new file's.
                end = transfer(std::nullopt, progressCallback);
            }
        }
        if (end == TransferEnd::complete) removePartRecord(onDisk);
        if (end == TransferEnd::stopped) failure_ = failureOf(Kind::stopped, path_, {}, received_);
        closeFile();
    }
    if (end == TransferEnd::stopped && exitCallback) exitCallback();
    running_ = false;
    return end == TransferEnd::complete;
}

Downloader::TransferEnd Downloader::transfer(const std::optional<FileIdentity>& record,
                                             const std::function<void()>& progressCallback) {
    std::optional<Verdict> verdict;
    bool otherFile = false;
    int writeError = 0;
    const std::int64_t offset = received_;
    const std::string onDisk = onDiskPath();

    http::Transfer t;
    t.url = requestUrl_;
    t.headerLines = {
        "Accept: */*",
        "Accept-Language: zh-cn",
        "Accept-Encoding: no-gzip, deflate",
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
        "Range:bytes=" + std::to_string(offset) + "-",
    };
    t.userAgent = "Agent" + std::to_string(uptimeMilliseconds());  // the User-Agent line above wins
    t.connectTimeout = kTimeout;
    t.stallTimeout = kTimeout;
    t.receiveBufferBytes = kReceiveBufferBytes;
    t.cancelled = [this] { return stopRequested_; };
    // Pending messages are handled on the thread that waits (the window's).
    if (pumpWhileWaiting_) t.pump = ui::pumpPendingMessages;
    // A 416 may be the file already whole: the answer is judged below.
    t.reportFailure = false;

    // The answer is judged before a byte reaches the file.
    t.sink.headers = [&](long status, std::string_view block) {
        const ResponseJudgement judged = judgeResponse(status, block, offset);
        verdict = judged.verdict;
        total_ = judged.total;
        const FileIdentity identity = identityOf(status, block);
        const bool resumed = verdict == Verdict::append || verdict == Verdict::complete;
        if (verdict == Verdict::refetch || (record && resumed && !maySameFile(*record, identity))) {
            otherFile = true;
            return false;
        }
        // A file begun from its first byte: what the server says of it now
        // is what the resumes to come are held against.
        if ((verdict == Verdict::append && offset == 0) || verdict == Verdict::rewrite) {
            if (identity.empty() || !writePartRecord(onDisk, identity)) removePartRecord(onDisk);
        }
        return judged.verdict == Verdict::append || judged.verdict == Verdict::rewrite;
    };
    // The file is written in chunks of kChunkBytes, as reads of that size
    // give them; the bytes of a chunk not yet whole wait here.
    std::string pending;
    pending.reserve(kChunkBytes);
    bool rewound = false;
    const auto writeChunk = [&](std::string_view chunk) {
        if (verdict == Verdict::rewrite && !rewound) {
            if (!platform::emptyFile(fileHandle_)) {
                writeError = errno;
                return false;
            }
            rewound = true;
            received_ = 0;
        }
        // What a short write put in the file counts, though the rest failed.
        const std::size_t written = chunk.empty() ? 0 : writeAll(fileHandle_, chunk.data(), chunk.size(), writeError);
        received_ += static_cast<std::int64_t>(written);
        return written == chunk.size();
    };
    t.sink.body = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            std::string_view chunk;
            if (pending.empty() && bytes.size() >= kChunkBytes) {
                chunk = bytes.substr(0, kChunkBytes);
                bytes.remove_prefix(kChunkBytes);
            } else {
                const std::size_t take = std::min(kChunkBytes - pending.size(), bytes.size());
                pending.append(bytes.substr(0, take));
                bytes.remove_prefix(take);
                if (pending.size() < kChunkBytes) break;
                chunk = pending;
            }
            // A stop is seen before the next chunk is taken.
            if (stopRequested_) return false;
            if (!writeChunk(chunk)) return false;
            pending.clear();
            if (progressCallback) progressCallback();
        }
        return !stopRequested_;
    };

    // The moment the request goes out.
    startTime_ = unixNow();
    const http::TransferResult result = http::perform(t);
    const bool accepted = verdict == Verdict::append || verdict == Verdict::rewrite;
    if (otherFile) return stopRequested_ ? TransferEnd::stopped : TransferEnd::otherFile;
    if (verdict == Verdict::complete) return TransferEnd::complete;
    if (accepted && writeError == 0 && result.error == http::TransferError::None) {
        // The last, short chunk (for an empty file sent whole: the rewind
        // alone). A stop asked for in its progress routine still counts.
        const bool written = writeChunk(pending);
        if (written && !pending.empty() && progressCallback) progressCallback();
        if (stopRequested_) return TransferEnd::stopped;
        if (written) return TransferEnd::complete;
    } else if (stopRequested_) {
        return TransferEnd::stopped;
    } else if (accepted && writeError == 0 && !pending.empty()) {
        // Failed midway: what came is kept for the next transfer.
        writeChunk(pending);
    }
    noteFailedTransfer(result, verdict, offset, writeError);
    return TransferEnd::failed;
}

void Downloader::noteFailedTransfer(const http::TransferResult& result, std::optional<Verdict> verdict,
                                    std::int64_t offset, int writeError) {
    using Kind = DownloadFailure::Kind;
    if (writeError != 0) {
        failure_ = failureOf(noRoom(writeError) ? Kind::diskFull : Kind::cannotWrite, path_, systemWords(writeError),
                             received_);
        return;
    }
    std::string reason = result.failure;
    if (reason.empty() && verdict == Verdict::refused && result.status != 0) {
        reason = "HTTP " + std::to_string(result.status);
        if (result.status < 400) reason += " does not answer a request for the bytes from " + std::to_string(offset);
    }
    // Said with the address as given (encoded as a page address is), not in
    // the every-byte encoding the request goes out in.
    const std::string address = http::prepareUrl(address_).value_or(address_);
    if (reason.empty()) reason = "the transfer did not finish";
    failure_ = failureOf(Kind::request, address, reason, received_);
    http::reportRequestFailure({address, std::move(reason)});
}

int Downloader::percentDone() const {
    if (total_ == 0) return 0;
    return static_cast<int>(static_cast<double>(received_) * 100.0 / static_cast<double>(total_));
}

void Downloader::stop() {
    stopRequested_ = true;
    // A running transfer closes its own file before it reads again, so no
    // write ever goes to a closed (or reused) descriptor.
    if (!running_) closeFile();
}

std::string Downloader::percentEncodeUtf8(std::string_view text) {
    const std::string utf8 = text::utf8FromGbk(text);
    std::string out;
    out.reserve(utf8.size() * 3);
    char piece[4];
    for (const char c : utf8) {
        std::snprintf(piece, sizeof piece, "%%%X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += piece;
    }
    return out;
}

std::int64_t Downloader::unixNow() {
    const std::time_t now = std::time(nullptr);
    // The local date-time read as if it were UTC counts from local
    // 1970-01-01 00:00:00; the base is eight hours later.
    return static_cast<std::int64_t>(platform::timeFromUtc(platform::localTime(now))) - 8 * 3600;
}

std::chrono::local_seconds Downloader::timeFromUnix(std::int64_t seconds) {
    using namespace std::chrono;
    return local_days{year{1970} / January / 1} + hours{8} + std::chrono::seconds{seconds};
}

}  // namespace kestrune::download
