/*
 * Turns a DownloadFailure into text in two ways: describeFailure builds an English sentence, and
 * describeFailureInChinese builds a GBK one for the window. Each uses a switch over the failure's
 * kind and places the subject, detail and kept bytes where that kind carries them. Both return an
 * empty string for none, and also for any kind value outside the listed ones, through the return
 * after the switch. Neither reads shared state, so they can be called in any order.
 */
#include "download/download_failure.h"

#include "http/failure_text.h"
#include "text/gbk.h"

namespace kestrune::download {

using namespace text::literals;
using Kind = DownloadFailure::Kind;

std::string describeFailure(const DownloadFailure& failure) {
    const std::string& subject = failure.subject;
    switch (failure.kind) {
        case Kind::none: return {};
        case Kind::busy: return "a download is running already";
        case Kind::targetBusy: return subject + " is being written by another download";
        case Kind::notHttp: return "not an http or https address: " + subject;
        case Kind::badFileName: return "the title cannot be a file name: " + subject;
        case Kind::noFolder: return "no such folder: " + subject;
        case Kind::notAFolder: return "not a folder: " + subject;
        case Kind::link: return "the target is a symbolic link, not written through: " + subject;
        case Kind::notAFile: return "the target is not a regular file: " + subject;
        case Kind::cannotOpen: return "cannot open " + subject + ": " + failure.detail;
        case Kind::notPrepared: return "nothing prepared to download";
        case Kind::request: return subject + ": " + failure.detail;
        case Kind::diskFull:
            // kept is written as a plain decimal count with no unit scaling: 20000 gives "disk
            // full after 20000 bytes; the rest can be resumed".
            return "disk full after " + std::to_string(failure.kept) + " bytes; the rest can be resumed";
        case Kind::cannotWrite:
            return "cannot write " + subject + " after " + std::to_string(failure.kept) + " bytes: " + failure.detail +
                   "; the rest can be resumed";
        case Kind::stopped: return "stopped";
    }
    return {};
}

std::string describeFailureInChinese(const DownloadFailure& failure) {
    // For a transfer that ended unfinished: what it left, and that the
    // download button takes it up again.
    const auto kept = [&] {
        // A count of zero or less means nothing was saved, so the hint offers a retry rather than
        // a continuation; 20000 gives the "已保存 20000 字节" form.
        if (failure.kept <= 0) return u8"（再按下载可重试）"_gbk;
        return u8"（已保存 "_gbk + std::to_string(failure.kept) + u8" 字节，再按下载可继续）"_gbk;
    };
    // The subject stays in GBK and is wrapped in full-width brackets; only the kinds whose subject
    // names a target or folder append it.
    const std::string in = u8"（"_gbk + failure.subject + u8"）"_gbk;
    const std::string& failed = u8"下载失败："_gbk;
    switch (failure.kind) {
        case Kind::none: return {};
        case Kind::busy: return failed + u8"已有下载正在进行"_gbk;
        case Kind::targetBusy: return failed + u8"该文件正在由另一个下载写入"_gbk + in;
        case Kind::notHttp: return failed + u8"下载地址不是 http 或 https 地址"_gbk;
        case Kind::badFileName: return failed + u8"书名不能用作文件名"_gbk + in;
        case Kind::noFolder: return failed + u8"存放目录不存在"_gbk + in;
        case Kind::notAFolder: return failed + u8"存放目录不是文件夹"_gbk + in;
        case Kind::link: return failed + u8"目标是符号链接，不会经它写入"_gbk + in;
        case Kind::notAFile: return failed + u8"目标不是普通文件"_gbk + in;
        // Shows the system's words but not the target, whereas the English text names both.
        case Kind::cannotOpen: return failed + u8"无法打开文件（"_gbk + failure.detail + u8"）"_gbk;
        case Kind::notPrepared: return failed + u8"没有准备好的文件"_gbk;
        // The English reason in detail is passed to http::chineseFailureText for its Chinese
        // wording.
        case Kind::request: return failed + http::chineseFailureText(failure.detail) + kept();
        case Kind::diskFull: return failed + u8"磁盘已满"_gbk + kept();
        case Kind::cannotWrite: return failed + u8"无法写入文件（"_gbk + failure.detail + u8"）"_gbk + kept();
        // A stop is not a failure, so this text has neither the 下载失败 prefix nor the kept-bytes
        // hint.
        case Kind::stopped: return u8"下载已停止"_gbk;
    }
    return {};
}

}  // namespace kestrune::download
