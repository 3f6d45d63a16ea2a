// A descriptor file's fault in a reader's words, for the window.
//
// Loading the user's descriptors reports a fault as one line
// "FILE:LINE: FIELD: REASON", the reason in English; the headless commands
// print it so. The window shows the same line with its "FILE:LINE: FIELD"
// part as it is (a reader looks for that place in the file) and the reason
// in Chinese. A reason of a form not known here (the TOML parser's own
// words, the system's) keeps its English inside Chinese words that say it
// is one.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::sources {

// The fault (UTF-8) with its reason in Chinese (UTF-8). A text that is not
// of the form "FILE:LINE: FIELD: REASON" comes back unchanged.
std::string descriptorFaultInChinese(std::string_view fault);

}  // namespace kestrune::sources
