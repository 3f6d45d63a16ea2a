#include "update/update_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "http/http_request.h"
#include "match/regex_matcher.h"
#include "text/gbk.h"
#include "ui/process.h"
#include "update/update_site.h"

namespace kestrune::update {

namespace {

using namespace text::literals;

// The published versions in page order, each read as C's atof reads it.
std::vector<double> publishedVersions(const match::RegexMatcher& entries) {
    std::vector<double> versions;
    const int count = entries.matchCount();
    versions.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const double version = text::atofText(entries.subMatchText(i, 1));
        // atof reads "nan" as a number that is not one; such a text counts
        // as 0 like any other text that holds no number (and a NaN would
        // leave the descending sort without an order).
        versions.push_back(std::isnan(version) ? 0.0 : version);
        ui::pumpPendingMessages();
    }
    return versions;
}

}  // namespace

std::string runningVersionText() { return text::formatNumber(kRunningVersion); }

std::string updatePageAddress(const std::string& updateRoot) { return updateRoot + std::string(kUpdatePagePath); }

UpdateCheckOutcome checkForUpdate(ui::Desktop& desktop, const std::string& updateRoot, std::function<void()> waiting) {
    const std::string address = updatePageAddress(updateRoot);
    const std::string page = http::fetchSitePage(address, updateRoot, {{}, std::move(waiting)});
    if (page.empty()) {
        ui::showMessage(desktop, u8"请检查网络连接是否正常"_gbk);
        return UpdateCheckOutcome::pageNotFetched;
    }

    match::RegexMatcher entries;
    entries.create(versionPattern(), page);
    if (entries.matchCount() < 1) return UpdateCheckOutcome::noVersionListed;

    std::vector<double> versions = publishedVersions(entries);
    std::sort(versions.begin(), versions.end(), std::greater<>());
    const double highest = versions.front();

    if (highest - kRunningVersion > 0.0000001) {
        const ui::MessageAnswer answer =
            ui::showMessage(desktop, u8"网站有新版本"_gbk + text::formatNumber(highest) + u8"可用是否前往更新？"_gbk,
                            u8"提示"_gbk, ui::MessageButtons::okCancel);
        if (answer == ui::MessageAnswer::ok) desktop.openUrl(address);
        return UpdateCheckOutcome::newerPublished;
    }
    ui::showMessage(desktop, u8"你使用的为最新版本"_gbk + runningVersionText(), u8"提示"_gbk, ui::MessageButtons::ok,
                    ui::MessageIcon::information);
    return UpdateCheckOutcome::current;
}

}  // namespace kestrune::update
