// The update check behind the main window's 检查更新 link: it fetches the
// maker's update page, reads every version the page publishes and compares
// the highest with the running version, then says the running version is
// current or offers to open the page in the web browser.
//
// It runs on the window thread and shows its answer as a modal message box;
// pending window messages are handled while the page is fetched and after
// each version read, so other events may run nested inside it.
#pragma once

#include <functional>
#include <string>

#include "ui/desktop.h"

namespace kestrune::update {

// The version of this program, as the update check compares it.
inline constexpr double kRunningVersion = 1.25;
// kRunningVersion as text ("1.25"): what --version prints.
std::string runningVersionText();

// The update page root (a session's update root) followed by the update page
// path.
std::string updatePageAddress(const std::string& updateRoot);

enum class UpdateCheckOutcome {
    pageNotFetched,   // "请检查网络连接是否正常" was shown
    noVersionListed,  // the page lists no version: nothing was shown
    current,          // "你使用的为最新版本…" was shown
    newerPublished,   // "网站有新版本…" was shown (and the page opened on OK)
};

// The handler of the link: the whole check, message box included, against
// the update page under updateRoot.
// waiting (optional) runs while the page is fetched.
UpdateCheckOutcome checkForUpdate(ui::Desktop& desktop, const std::string& updateRoot,
                                  std::function<void()> waiting = {});

}  // namespace kestrune::update
