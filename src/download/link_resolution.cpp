#include "download/link_resolution.h"

#include "http/http_request.h"
#include "http/wininet_request.h"
#include "match/regex_matcher.h"
#include "sources/site_roots.h"
#include "sources/source0_site.h"
#include "sources/source1_site.h"
#include "sources/source2_site.h"
#include "text/gbk.h"

namespace kestrune::download {

namespace {

using sources::SiteRoot;
using sources::siteRoot;

// Group 1 of the first match (empty text when there is none).
std::string firstGroup(const std::string& pattern, const std::string& page) {
    match::RegexMatcher matcher;
    matcher.create(pattern, page);
    return matcher.subMatchText(1, 1);
}

}  // namespace

std::string rarAddressOf(const std::string& target) {
    const long long dot = text::findLastText(target, ".");
    const std::string head = dot >= 1 ? target.substr(0, static_cast<std::size_t>(dot - 1)) : std::string();
    return head + ".rar";
}

std::optional<DownloadTarget> resolveSource0(const std::string& title, const std::string& bookNumber) {
    const std::string page = http::fetchPageText(
        siteRoot(SiteRoot::source0) + std::string(sources::source0::kDownloadPagePath) + bookNumber);
    if (page.empty()) return std::nullopt;
    return DownloadTarget{firstGroup(sources::source0::mirrorPattern(), page), title};
}

DownloadTarget resolveSource1(const std::string& title) {
    return {siteRoot(SiteRoot::source1Download) + std::string(sources::source1::kFilePath) + title +
                std::string(sources::source1::kFileExtension),
            title};
}

std::string redirectTarget(const std::string& link) {
    http::WininetRequest request;
    request.url = link;
    request.method = http::Method::Get;
    request.noRedirect = true;
    const http::WininetResult answer = http::wininetRequest(request);
    return http::readLocation(text::gbkFromUtf8(answer.responseHeaders));
}

std::optional<DownloadTarget> resolveSource2(const std::string& title, const std::string& bookPath) {
    const std::string root = siteRoot(SiteRoot::source2);
    const std::string bookPage = http::fetchPageText(root + bookPath);
    if (bookPage.empty()) return std::nullopt;
    // An empty download page does not stop here: the link is then the root.
    const std::string downloadPage =
        http::fetchPageText(root + firstGroup(sources::source2::addressListPattern(), bookPage));
    const std::string link = root + firstGroup(sources::source2::rarLinkPattern(), downloadPage);
    return DownloadTarget{rarAddressOf(redirectTarget(link)), title};
}

void onDownloadButton(ui::AppContext& context, const ui::DownloadEventHandler& windowEvents) {
    // The download window at work stays as it is, its transfer untouched:
    // the press only shows it.
    if (context.state.downloadRunning) {
        context.desktop.raiseDownloadWindow();
        return;
    }
    ui::MainControls& controls = context.controls;
    context.state.downloadStarted = true;
    ui::ListView& list = controls.超级列表框1();
    const int row = list.selectedRow();
    const std::string title = list.cell(row, 1);
    const std::string linkSuffix = list.cell(row, 7);
    // No book chosen: nothing to name a file after, nothing to fetch.
    if (row < 0 || title.empty()) return;

    const auto open = [&](const DownloadTarget& target) {
        ui::DownloadControls& window = context.desktop.openDownloadWindow(windowEvents);
        window.编辑框_下载地址().setText(target.address);
        window.setTitle(target.title);
    };
    // Each test reads the selected source afresh: the page fetches handle
    // pending messages, and a source picked meanwhile is seen by the next.
    if (controls.组合框_小说书源().selectedIndex() == 0) {
        if (const std::optional<DownloadTarget> target = resolveSource0(title, linkSuffix)) {
            context.state.downloadAddress = target->address;
            open(*target);
        }
    } else if (controls.组合框_小说书源().selectedIndex() == 1) {
        const DownloadTarget target = resolveSource1(title);
        context.state.downloadAddress = target.address;
        open(target);
    }
    if (controls.组合框_小说书源().selectedIndex() == 2) {
        if (const std::optional<DownloadTarget> target = resolveSource2(title, linkSuffix)) open(*target);
    }
}

}  // namespace kestrune::download
