/*
 * Fills in the defaults a message box takes when its request leaves them open: the title and the
 * headless answer.
 */
#include "ui/desktop.h"

#include "text/gbk.h"

namespace kestrune::ui {

using namespace text::literals;

std::string messageBoxTitle(const MessageBoxRequest& request) {
    return request.title.empty() ? u8"信息："_gbk : request.title;
}

MessageAnswer firstButton(MessageButtons buttons) {
    return buttons == MessageButtons::yesNo ? MessageAnswer::yes : MessageAnswer::ok;
}

}  // namespace kestrune::ui
