// The Chinese words a window shows for a failed request: every reason the
// transport gives, the numbers in it carried over, and a reason it does not
// know shown as it came rather than lost.
#include "http/failure_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"

namespace kestrune::http {
namespace {

using namespace text::literals;

TEST(FailureText, EveryReasonInChinese) {
    const std::pair<std::string, std::string> cases[] = {
        {"connection refused", u8"连接被拒绝"_gbk},
        {"network unreachable", u8"网络不通"_gbk},
        {"host unreachable", u8"无法到达服务器"_gbk},
        {"could not connect", u8"无法连接服务器"_gbk},
        {"name not resolved", u8"找不到服务器（域名无法解析）"_gbk},
        {"proxy name not resolved", u8"找不到代理服务器（域名无法解析）"_gbk},
        {"proxy refused the connection", u8"代理服务器拒绝了连接"_gbk},
        {"TLS handshake failed", u8"无法建立加密连接（TLS 握手失败）"_gbk},
        {"connection lost while sending the request", u8"发送请求时连接中断"_gbk},
        {"connection closed without an answer", u8"服务器没有回应就关闭了连接"_gbk},
        {"connection closed before an answer", u8"服务器回应之前连接已关闭"_gbk},
        {"not an HTTP answer", u8"服务器的回应不是 HTTP 格式"_gbk},
        {"answer's headers too large", u8"服务器回应的头部过大"_gbk},
        {"too many redirects", u8"重定向次数过多"_gbk},
        {"redirect to an address that is not http or https", u8"被重定向到非 http/https 的地址"_gbk},
        {"redirect to a bad address", u8"被重定向到无效的地址"_gbk},
        {"not an http or https address", u8"不是 http 或 https 地址"_gbk},
        {"bad address", u8"地址无效"_gbk},
        {"could not start the request", u8"无法发出请求"_gbk},
        // Numbers and durations carried over.
        {"timed out after 30 s", u8"超时（30 秒没有回应）"_gbk},
        {"timed out after 250 ms", u8"超时（250 毫秒没有回应）"_gbk},
        {"timed out after 60 s waiting for the answer's headers", u8"等待服务器回应的头部超时（60 秒）"_gbk},
        {"body cut at 10240 of 52311 bytes", u8"传输在 10240 / 52311 字节处中断"_gbk},
        {"body cut at 0 bytes", u8"传输在 0 字节处中断"_gbk},
        {"body cut at 4096 of 8192 bytes (timed out after 60 s)",
         u8"传输在 4096 / 8192 字节处中断，60 秒没有收到数据"_gbk},
        {"body larger than 67108864 bytes", u8"内容超过 67108864 字节的上限"_gbk},
        {"HTTP 404", u8"服务器回应 HTTP 404（找不到文件或页面）"_gbk},
        {"HTTP 503", u8"服务器回应 HTTP 503（服务暂不可用）"_gbk},
        {"HTTP 418", u8"服务器回应 HTTP 418"_gbk},
        {"HTTP 206 does not answer a request for the bytes from 5000",
         u8"服务器的回应（HTTP 206）与从第 5000 字节续传的请求不符"_gbk},
        // Certificates: the transport's words and OpenSSL's inside the brackets.
        {"certificate not trusted", u8"服务器的证书不可信"_gbk},
        {"certificate not trusted (it is for another host name)", u8"服务器的证书不可信（证书属于另一个主机名）"_gbk},
        {"certificate not trusted (issued for another name)", u8"服务器的证书不可信（证书属于另一个主机名）"_gbk},
        {"certificate not trusted (self-signed certificate)", u8"服务器的证书不可信（自签名证书）"_gbk},
        {"certificate not trusted (unable to get local issuer certificate)",
         u8"服务器的证书不可信（签发机构不受信任）"_gbk},
        {"certificate not trusted (certificate has expired)", u8"服务器的证书不可信（证书已过期）"_gbk},
        {"certificate not trusted (some newer words)", u8"服务器的证书不可信（some newer words）"_gbk},
        // Whatever the rest of this one's wording becomes.
        {"connection closed before the answer's headers were complete", u8"服务器回应的头部还没传完，连接就关闭了"_gbk},
        {"connection closed before the answer's header block ended", u8"服务器回应的头部还没传完，连接就关闭了"_gbk},
        // Unknown, or a known start with an unknown end: as it came.
        {"some libcurl words", "some libcurl words"},
        {"timed out after a while", "timed out after a while"},
        {"body cut at 10 of bytes", "body cut at 10 of bytes"},
        {"HTTP 4040", "HTTP 4040"},
        {"", ""},
    };
    for (const auto& [reason, chinese] : cases) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(chineseFailureText(reason), chinese);
    }
}

}  // namespace
}  // namespace kestrune::http
