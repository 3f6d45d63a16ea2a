// Why a request failed, in Chinese words for the windows.
//
// The transport says why a transfer failed in short English phrases
// (TransferResult::failure: "connection refused", "timed out after 30 s",
// "body cut at 10240 of 52311 bytes", "certificate not trusted (…)", …), and a
// failed request's reason may also be "HTTP 404". Those phrases stay what the
// headless commands print; a window shows the Chinese rendering made here.
// The numbers in a phrase are carried over. A phrase this does not know (a
// newer transport's, or libcurl's own words) comes back unchanged: a reader
// is better served by the English than by nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::http {

// The Chinese rendering (GBK) of a request's failure reason; a reason of a
// form not known here as it is.
std::string chineseFailureText(std::string_view reason);
// The same, nullopt for a reason of a form not known here. The one table
// of a failed request's Chinese words: the window's status line, the
// download window and the source check all say it so.
std::optional<std::string> knownChineseFailureText(std::string_view reason);

}  // namespace kestrune::http
