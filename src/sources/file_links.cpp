/*
 * Works out where a book's file can be downloaded, following the file flow a site descriptor
 * names. resolveFile builds page addresses from the session's file root with fillAddress, fetches
 * them through fetchPage, pulls links out with firstGroupOn and reports each step to the run
 * before it answers found or none. In the redirect flow, redirectTarget reads a link's Location
 * without following it. fileAddressOf then resolves that Location against the link through
 * resolveReference and puts the site's extension in place of the file's own.
 */
#include "sources/file_links.h"

#include "http/http_request.h"
#include "http/wininet_request.h"
#include "sources/engine_run.h"
#include "sources/site_flows.h"
#include "text/gbk.h"

#include <algorithm>
#include <vector>

namespace kestrune::sources {

namespace {

// Where the path of an absolute address begins (its end when it has none):
// the first "/", "?" or "#" after the scheme's "//". "/", "?", "#", "." and
// ":" never occur inside a GBK character, so byte searches do throughout.
std::size_t pathStart(const std::string& address) {
    const std::size_t scheme = address.find("//");
    return std::min(address.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 2), address.size());
}

// A path with its "." and ".." segments worked out (RFC 3986, 5.2.4).
std::string withoutDotSegments(const std::string& path) {
    // Splitting on every "/" turns a leading "/" into an empty first segment and a trailing "/"
    // into an empty last one (the loop runs while at <= size for that). Joining the kept segments
    // puts those slashes back.
    std::vector<std::string> kept;
    std::size_t at = 0;
    bool directory = false;  // the path ends in a folder: "/" after the last kept segment
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string segment = path.substr(at, slash - at);
        const bool last = slash == path.size();
        if (segment == "..") {
            // At least one segment stays, so ".." never removes the first one, which for a rooted
            // path is the empty root. Example: "/a/b/../c" splits into "", "a", "b", "..", "c",
            // keeps "", "a", "c" and joins them to "/a/c".
            if (kept.size() > 1) kept.pop_back();
            // A "." or ".." at the end names a folder: "/a/b/.." gives "/a/".
            directory = last;
        } else if (segment == ".") {
            directory = last;
        } else {
            kept.push_back(segment);
            directory = false;
        }
        at = slash + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) out += (i == 0 ? "" : "/") + kept[i];
    if (directory) out += "/";
    if (!path.empty() && path[0] == '/' && (out.empty() || out[0] != '/')) out.insert(0, "/");
    return out;
}

bool hasScheme(const std::string& reference) {
    // A colon after the first "/", "?" or "#" belongs to the path, so "a/b:c" is relative; with
    // none of those, find_first_of gives npos and no colon is past it.
    const std::size_t colon = reference.find(':');
    if (colon == std::string::npos || colon == 0 || colon > reference.find_first_of("/?#")) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = reference[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The scheme must begin with a letter and go on with letters, digits, "+", "-" or ".":
        // "http:x" has one, "1a:b" does not.
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

}  // namespace

std::string resolveReference(const std::string& reference, const std::string& base) {
    if (reference.empty()) return base;
    if (hasScheme(reference)) return reference;
    if (reference.starts_with("//")) return base.substr(0, base.find("//")) + reference;
    const std::size_t pathAt = pathStart(base);
    const std::string origin = base.substr(0, pathAt);
    const std::string basePath = base.substr(pathAt, base.find_first_of("?#", pathAt) - pathAt);
    // A fragment alone replaces only the base's fragment. A query alone keeps the base's origin
    // and path but drops the base's query and fragment.
    if (reference[0] == '#') return base.substr(0, base.find('#')) + reference;
    if (reference[0] == '?') return origin + basePath + reference;
    const std::size_t end = std::min(reference.find_first_of("?#"), reference.size());
    std::string path = reference.substr(0, end);
    if (path[0] != '/') {
        const std::size_t folder = basePath.rfind('/');
        path = (folder == std::string::npos ? "/" : basePath.substr(0, folder + 1)) + path;
    }
    return origin + withoutDotSegments(path) + reference.substr(end);
}

std::string fileAddressOf(const std::string& target, const std::string& link, const std::string& extension) {
    // The value runs to the end of its line: its CR, and any blank before it.
    const std::size_t first = target.find_first_not_of(" \t\r\n");
    const std::string trimmed = first == std::string::npos
                                    ? std::string()
                                    : target.substr(first, target.find_last_not_of(" \t\r\n") + 1 - first);
    if (trimmed.empty()) return extension;
    const std::string address = resolveReference(trimmed, link);
    const std::size_t pathAt = pathStart(address);
    const std::size_t pathEnd = std::min(address.find_first_of("?#", pathAt), address.size());
    // The pathEnd == 0 guard keeps pathEnd - 1 from wrapping round.
    const std::size_t segment = address.rfind('/', pathEnd == 0 ? 0 : pathEnd - 1);
    std::size_t cut = pathEnd;
    if (segment != std::string::npos && segment >= pathAt) {
        const std::size_t dot = address.rfind('.', pathEnd == 0 ? 0 : pathEnd - 1);
        if (dot != std::string::npos && dot > segment) cut = dot;
    }
    return address.substr(0, cut) + extension + address.substr(pathEnd);
}

std::string rarAddressOf(const std::string& target, const std::string& link) {
    return fileAddressOf(target, link, ".rar");
}

std::string redirectTarget(const std::string& link, std::function<bool()> cancelled) {
    http::WininetRequest request;
    request.url = link;
    request.cancelled = std::move(cancelled);
    request.method = http::Method::Get;
    request.noRedirect = true;
    const http::WininetResult answer = http::wininetRequest(request);
    // The headers go through gbkFromUtf8 before the Location is read, so the target comes back as
    // GBK, the form resolveReference takes.
    return http::readLocation(text::gbkFromUtf8(answer.responseHeaders));
}

std::string downloadPageAddress(const SiteDescriptor& site, const std::string& fileRoot, const std::string& title,
                                const std::string& path) {
    return fileRoot + fillAddress(site.file.page, {{"path", path}, {"title", title}});
}

std::string titleFileAddress(const SiteDescriptor& site, const std::string& fileRoot, const std::string& title,
                             const std::string& path) {
    // The request encodes what a path cannot hold but keeps "?", "#" and
    // escapes as an address's own: in a title they are text.
    std::string inAddress;
    // Each character is looked at alone, so an escape already in a title, such as "%3F", becomes
    // "%253F" and reads back as text. Example: "A?B%" becomes "A%3FB%25".
    for (const char c : title) {
        if (c == '%')
            inAddress += "%25";
        else if (c == '?')
            inAddress += "%3F";
        else if (c == '#')
            inAddress += "%23";
        else
            inAddress += c;
    }
    return fileRoot + fillAddress(site.file.address, {{"title", inAddress}, {"path", path}});
}

std::string bookPageAddress(const SiteDescriptor& site, const std::string& fileRoot, const std::string& path) {
    return fileRoot + fillAddress(site.file.bookPage, {{"path", path}});
}

bool keepsDownloadAddress(const SiteDescriptor& site) { return site.file.flow != FileFlow::twoPagesAndRedirect; }

std::optional<DownloadTarget> resolveFile(Session& session, const FileQuery& query, const Caller& caller) {
    const SiteDescriptor* site = session.site(query.source);
    if (site == nullptr) return std::nullopt;
    const Run run{session, caller, query.source};
    const auto found = [&](std::string address) {
        run.sawOutcome(OutcomeStep::Kind::fileFound, 1, address);
        return std::optional<DownloadTarget>(DownloadTarget{std::move(address), query.title});
    };
    const auto none = [&] {
        run.sawOutcome(OutcomeStep::Kind::noFile, 0);
        return std::optional<DownloadTarget>();
    };
    // Every address made here from the root and a path (the row's, a page's)
    // must stay on the root's site; the file's own address, which a page or
    // a redirect names, is the file's wherever it is.
    const std::string root = session.fileRoot(*site);
    switch (site->file.flow) {
        case FileFlow::downloadPageLink: {
            const Page page = fetchPage(run, downloadPageAddress(*site, root, query.title, query.path), root);
            if (page.text.empty()) {
                notRunOn(run, *site->file.link, page);
                return none();
            }
            std::string address = firstGroupOn(run, *site->file.link, page, root).value_or("");
            // A newer run may have begun during the fetch; this answer then counts for nothing.
            if (run.superseded()) return none();
            return found(std::move(address));
        }
        case FileFlow::addressFromTitle: {
            // Nothing is fetched here; the download window would fetch it.
            const std::string address = titleFileAddress(*site, root, query.title, query.path);
            // The witness exists before staysOnSite is called, and its first failure is reported
            // as the request for an address that leaves the site.
            const http::RequestWitness witness;
            if (!http::staysOnSite(address, root)) {
                run.sawRequest(address, "GET", witness.failures().front());
                return none();
            }
            return found(address);
        }
        case FileFlow::twoPagesAndRedirect: {
            const std::string bookAddress = bookPageAddress(*site, root, query.path);
            // A book page the query already holds is reused when its address matches the one built
            // here, which saves a fetch.
            const Page bookPage = query.bookPage && query.bookPage->address == bookAddress
                                      ? *query.bookPage
                                      : fetchPage(run, bookAddress, root);
            if (bookPage.text.empty()) {
                notRunOn(run, *site->file.downloadPage, bookPage);
                return none();
            }
            // An empty download page does not stop here: the link is then the root.
            const std::string downloadPath = firstGroupOn(run, *site->file.downloadPage, bookPage, root).value_or("");
            if (run.superseded()) return none();
            const Page downloadPage = fetchPage(run, root + downloadPath, root);
            const std::string link = root + firstGroupOn(run, *site->file.link, downloadPage, root).value_or("");
            if (run.superseded()) return none();
            // A link that leaves the site answers as one that names no file.
            std::string target;
            {
                const http::RequestWitness witness;
                // Only an on-site link is requested; otherwise target stays empty. The request is
                // reported either way, with the witness's first failure when it has one.
                if (http::staysOnSite(link, root)) target = redirectTarget(link, run.cancelled());
                run.sawRequest(link, "GET",
                               witness.failures().empty()
                                   ? std::nullopt
                                   : std::optional<http::RequestFailure>(witness.failures().front()));
            }
            run.sawOutcome(OutcomeStep::Kind::redirected, target.empty() ? 0 : 1, target);
            if (run.superseded()) return none();
            return found(fileAddressOf(target, link, site->file.extension));
        }
    }
    return none();
}

}  // namespace kestrune::sources
