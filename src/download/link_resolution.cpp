#include "download/link_resolution.h"

#include "http/http_request.h"
#include "http/wininet_request.h"
#include "sources/site_flows.h"
#include "text/gbk.h"

namespace kestrune::download {

std::string fileAddressOf(const std::string& target, const std::string& extension) {
    const long long dot = text::findLastText(target, ".");
    const std::string head = dot >= 1 ? target.substr(0, static_cast<std::size_t>(dot - 1)) : std::string();
    return head + extension;
}

std::string rarAddressOf(const std::string& target) { return fileAddressOf(target, ".rar"); }

std::string redirectTarget(const std::string& link) {
    http::WininetRequest request;
    request.url = link;
    request.method = http::Method::Get;
    request.noRedirect = true;
    const http::WininetResult answer = http::wininetRequest(request);
    return http::readLocation(text::gbkFromUtf8(answer.responseHeaders));
}

std::string downloadPageAddress(const sources::SiteDescriptor& site, const std::string& title,
                                const std::string& path) {
    return site.fileRoot() + sources::fillAddress(site.file.page, {{"path", path}, {"title", title}});
}

std::string titleFileAddress(const sources::SiteDescriptor& site, const std::string& title, const std::string& path) {
    return site.fileRoot() + sources::fillAddress(site.file.address, {{"title", title}, {"path", path}});
}

std::string bookPageAddress(const sources::SiteDescriptor& site, const std::string& path) {
    return site.fileRoot() + sources::fillAddress(site.file.bookPage, {{"path", path}});
}

bool keepsDownloadAddress(const sources::SiteDescriptor& site) {
    return site.file.flow != sources::FileFlow::twoPagesAndRedirect;
}

std::optional<DownloadTarget> resolveFile(const sources::SiteDescriptor& site, const std::string& title,
                                          const std::string& path) {
    // Every address made here from the root and a path (the row's, a page's)
    // must stay on the root's site; the file's own address, which a page or
    // a redirect names, is the file's wherever it is.
    const std::string root = site.fileRoot();
    switch (site.file.flow) {
        case sources::FileFlow::downloadPageLink: {
            const std::string page = http::fetchSitePage(downloadPageAddress(site, title, path), root);
            if (page.empty()) return std::nullopt;
            return DownloadTarget{sources::firstGroup(*site.file.link, page, root).value_or(""), title};
        }
        case sources::FileFlow::addressFromTitle: {
            // Nothing is fetched here; the download window would fetch it.
            const std::string address = titleFileAddress(site, title, path);
            if (!http::staysOnSite(address, root)) return std::nullopt;
            return DownloadTarget{address, title};
        }
        case sources::FileFlow::twoPagesAndRedirect: {
            const std::string bookPage = http::fetchSitePage(bookPageAddress(site, path), root);
            if (bookPage.empty()) return std::nullopt;
            // An empty download page does not stop here: the link is then the root.
            const std::string downloadPage = http::fetchSitePage(
                root + sources::firstGroup(*site.file.downloadPage, bookPage, root).value_or(""), root);
            const std::string link = root + sources::firstGroup(*site.file.link, downloadPage, root).value_or("");
            // A link that leaves the site answers as one that names no file.
            const std::string target = http::staysOnSite(link, root) ? redirectTarget(link) : std::string();
            return DownloadTarget{fileAddressOf(target, site.file.extension), title};
        }
    }
    return std::nullopt;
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
    // The source is read as the press finds it; the page fetches that
    // follow handle pending messages, and a source picked meanwhile changes
    // nothing here.
    const sources::SiteDescriptor* source = sources::site(controls.组合框_小说书源().selectedIndex());
    if (source == nullptr) return;
    if (const std::optional<DownloadTarget> target = resolveFile(*source, title, linkSuffix)) {
        if (keepsDownloadAddress(*source)) context.state.downloadAddress = target->address;
        open(*target);
    }
}

}  // namespace kestrune::download
