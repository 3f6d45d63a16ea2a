#include "sites/stand_in_sites.h"

#include "http/url.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "sites/catalogue.h"
#include "sites/certificates.h"
#include "sites/files.h"
#include "sites/images.h"
#include "sites/pages.h"
#include "text/gbk.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace kestrune::sites {
namespace {

using text::gbkFromUtf8;
using text::utf8FromGbk;

// The order must match kNames. start turns each index into a SiteKind and, when a port base is
// given, gives site i the port base plus i.
enum class SiteKind { source0, source1, source1Download, source2, update, source3 };

// The site names, in SiteKind order. They appear in the log, in roots() and in error messages.
const char* const kNames[] = {"source0", "source1", "source1-download", "source2", "update", "source3"};
static_assert(std::size(kNames) == kSiteCount);

// ---- small helpers ----------------------------------------------------------

int hexValue(char c) {
    // Returns -1 for anything that is not a hex digit, which makes formDecode keep a malformed
    // escape as it stands.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form values: "%XX" to the byte, "+" to a space; anything malformed stays.
std::string formDecode(std::string_view s) {
    // Decoding "a%2Bb+c" gives "a+b c". A "%" without two hex digits after it, as in "%4" at the
    // end, is copied unchanged.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits the body on "&" and each pair on its first "=". A pair with no "=" gets an empty value,
// empty pairs are skipped, and when a name repeats, emplace keeps the first value. For example,
// "keyboard=a&show=writer&&x" gives keyboard=a, show=writer and x empty.
std::map<std::string, std::string> parseForm(std::string_view body) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t amp = body.find('&', pos);
        if (amp == std::string_view::npos) amp = body.size();
        std::string_view pair = body.substr(pos, amp - pos);
        const std::size_t eq = pair.find('=');
        if (!pair.empty())
            out.emplace(formDecode(pair.substr(0, eq)),
                        eq == std::string_view::npos ? "" : formDecode(pair.substr(eq + 1)));
        pos = amp + 1;
    }
    return out;
}

// Percent-encodes what may not stand raw in a Location header's path: what
// an address never keeps, and "%", '"' and "?".
std::string encodePath(std::string_view path) {
    // Used for redirect Locations built from path parts that arrived decoded, so those parts go
    // back out encoded.
    return http::percentEncode(
        path, [](unsigned char c) { return http::keptInAddress(c) && c != '%' && c != '"' && c != '?'; });
}

// Accepts only 1 to 8 decimal digits, so the atoi in toInt always fits an int. Signs, spaces and
// empty text are refused.
bool allDigits(std::string_view s) {
    return !s.empty() && s.size() < 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Returns -1 for anything that is not plain digits, so callers can treat a negative result as
// missing or invalid. For example, "007" gives 7 and "7a" gives -1.
int toInt(std::string_view s) { return allDigits(s) ? std::atoi(std::string(s).c_str()) : -1; }

// Splits on "/" and keeps empty parts between doubled slashes. A trailing slash adds no empty
// part: "a/" gives ["a"], while "a//" gives ["a", ""], and "sort/x/page/2" gives four parts.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        out.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

}  // namespace

// ---- the servers ------------------------------------------------------------

// cpp-httplib gives each connection a worker of its pool for the
// connection's whole life, idle keep-alive time included; its own pool has
// eight workers on a small machine, so eight idle connections stalled a
// site. This pool starts a worker whenever a connection finds none free, up
// to kMostWorkers, and keeps it until the server stops: a site serves a
// hundred busy clients beside a hundred idle connections.
class ConnectionPool final : public httplib::TaskQueue {
public:
    // The cap on threads per server. Once it is reached, new connections wait in jobs_ until a
    // worker frees up.
    static constexpr std::size_t kMostWorkers = 512;

    ConnectionPool() = default;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;
    ~ConnectionPool() override { shutdown(); }

    // Starts a new thread when the queued jobs outnumber the idle workers. With 3 idle workers and
    // a 4th job queued, a 4th worker is started. Workers are never retired before shutdown.
    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        // Every job waiting beyond the idle workers gets a worker of its own.
        if (jobs_.size() > idle_ && workers_.size() < kMostWorkers) workers_.emplace_back([this] { work(); });
        ready_.notify_one();
    }

    // The workers are swapped out under the lock and joined outside it, so they can take the lock
    // to drain the queue and exit. A second call, such as from the destructor, finds no workers to
    // join.
    void shutdown() override {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            shuttingDown_ = true;
            workers.swap(workers_);
        }
        ready_.notify_all();
        for (std::thread& worker : workers) worker.join();
    }

private:
    // While waiting, a worker is counted in idle_. After shutdown it keeps taking queued jobs
    // until the queue is empty, and it runs each job without the lock so other workers can
    // proceed.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty() || shuttingDown_; });
            --idle_;
            // The connections already accepted are served before the end.
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    std::vector<std::thread> workers_;        // guarded by mutex_
    std::size_t idle_ = 0;                    // guarded by mutex_: workers waiting for a job
    bool shuttingDown_ = false;               // guarded by mutex_
};

struct Site {
    SiteKind kind;
    std::string name;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool https = false;
    int listeningSocket = -1;
};

struct StandInSites::Impl {
    std::vector<std::unique_ptr<Site>> sites;
    std::string certificateDir;
    bool removeCertificateDir = false;
    CertificateFiles certificates;
    // Read by every running file transfer, which ends as soon as stop() sets it.
    std::atomic<bool> stopping{false};
    std::atomic<bool> layoutChanged{false};  // some part of the markup is changed
    // Keeps stop() from running twice, whether called directly or from the destructor.
    bool stopped = false;

    mutable std::mutex mutex;  // guards what follows
    std::vector<std::string> updateVersions{"1.2", "1.25"};
    std::set<std::string> changedParts;
    std::vector<LoggedRequest> log;
    // Indexed by source number; this code uses sources 1 and 2. Search id 100 + i stands for the
    // key at position i.
    std::vector<std::string> searches[3];  // search id - base -> key

    // Gives the same id for a key seen before, found by a linear scan. Otherwise it appends the
    // key: the first key gets 100, the second 101.
    int searchId(int source, const std::string& key) {
        std::lock_guard lock(mutex);
        auto& list = searches[source];
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == key) return static_cast<int>(100 + i);
        list.push_back(key);
        return static_cast<int>(100 + list.size() - 1);
    }
    // Ids below 100, including toInt's -1, and ids past the list give nullopt, which the routes
    // answer with 404 or ignore.
    std::optional<std::string> searchKey(int source, int id) {
        std::lock_guard lock(mutex);
        const auto& list = searches[source];
        if (id < 100 || id - 100 >= static_cast<int>(list.size())) return std::nullopt;
        return list[static_cast<std::size_t>(id - 100)];
    }

    void handle(Site& site, const httplib::Request& req, httplib::Response& res);
    void route(Site& site, const httplib::Request& req, httplib::Response& res, const std::string& root);
    bool serveCommon(int source, const std::vector<std::string>& parts, const httplib::Request& req,
                     httplib::Response& res, const std::string& root);
    void serveFile(int source, std::vector<std::string> parts, std::size_t from, const httplib::Request& req,
                   httplib::Response& res, const std::string& root);
};

namespace {

// Sends the GBK page bytes unchanged, with no charset in the header. The page's own meta tag
// declares the encoding.
void sendGbk(httplib::Response& res, const std::string& page) {
    res.status = 200;
    res.set_content(page, "text/html");
}

// Converts the GBK-built page to UTF-8 and names the charset in the header. handle later checks
// for that "utf-8" to decide how to apply layout changes.
void sendUtf8(httplib::Response& res, const std::string& page) {
    res.status = 200;
    res.set_content(utf8FromGbk(page), "text/html; charset=utf-8");
}

// Also sends any status chosen by a status- mode folder, with the matching error page.
void notFound(httplib::Response& res, int status = 404) {
    res.status = status;
    res.set_content(pages::errorPage(status), "text/html");
}

std::string contentType(std::string_view name) {
    auto ends = [&](std::string_view t) { return name.size() >= t.size() && name.substr(name.size() - t.size()) == t; };
    if (ends(".txt")) return "text/plain";
    if (ends(".rar")) return "application/x-rar-compressed";
    return "application/octet-stream";
}

struct Range {
    bool present = false;
    // "bytes=100-" gives first 100 and last -1; "bytes=-500" gives first -1 and last 500, meaning
    // the final 500 bytes.
    long long first = 0, last = -1;  // last -1: to the end; first -1: suffix of `last` bytes
};

// Accepts a single "bytes=" range only. Several ranges, a missing dash, non-digits, more than 18
// digits (which keeps stoll in range) or an end before the start all leave present false, and the
// whole file is then sent with 200.
Range parseRange(const std::string& value) {
    Range r;
    std::string v = value;
    if (v.rfind("bytes=", 0) != 0) return r;
    v = v.substr(6);
    if (v.find(',') != std::string::npos) return r;
    const std::size_t dash = v.find('-');
    if (dash == std::string::npos) return r;
    const std::string a = text::trimSpaces(v.substr(0, dash));
    const std::string b = text::trimSpaces(v.substr(dash + 1));
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (a.empty()) {
        if (!digits(b)) return r;
        r.first = -1;
        r.last = std::stoll(b);
    } else {
        if (!digits(a) || (!b.empty() && !digits(b))) return r;
        r.first = std::stoll(a);
        r.last = b.empty() ? -1 : std::stoll(b);
        if (r.last >= 0 && r.last < r.first) return r;
    }
    r.present = true;
    return r;
}

}  // namespace

// Logs the request before anything else, so even requests that end in 404 appear in requestLog().
void StandInSites::Impl::handle(Site& site, const httplib::Request& req, httplib::Response& res) {
    {
        LoggedRequest entry{site.name, req.method, req.target, req.body, {}};
        for (const auto& [name, value] : req.headers) {
            // cpp-httplib adds these itself; they were not on the wire.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            entry.headers.push_back(name + ": " + value);
        }
        std::lock_guard lock(mutex);
        // A long demo run would otherwise keep every request it ever saw.
        if (log.size() >= 100000) log.erase(log.begin(), log.begin() + 50000);
        log.push_back(std::move(entry));
    }
    // The Range header is ours to judge (fault modes ignore it, 416 needs
    // Content-Range: bytes */SIZE): keep cpp-httplib from applying it again.
    const_cast<httplib::Request&>(req).ranges.clear();
    // Lets a second run tell a stand-in site on a port from anything else.
    res.set_header("Server", "kestrune-sites");
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = "127.0.0.1:" + std::to_string(site.port);
    const std::string root = (site.https ? "https://" : "http://") + host;
    route(site, req, res, root);
    // Layout changes apply only to successful HTML answers. A UTF-8 body is converted to GBK for
    // changeLayout and back again. The set of parts is copied under the lock so that changeLayout
    // runs without it.
    if (layoutChanged && res.status == 200 && res.get_header_value("Content-Type").starts_with("text/html")) {
        std::set<std::string> parts;
        {
            std::lock_guard lock(mutex);
            parts = changedParts;
        }
        if (res.get_header_value("Content-Type").find("utf-8") != std::string::npos)
            res.body = utf8FromGbk(pages::changeLayout(gbkFromUtf8(res.body), parts));
        else
            res.body = pages::changeLayout(res.body, parts);
    }
}

// Each site kind tries its own addresses first. A case that answers returns at once; anything left
// over reaches the 404 at the end.
void StandInSites::Impl::route(Site& site, const httplib::Request& req, httplib::Response& res,
                               const std::string& root) {
    const Catalogue& c = Catalogue::get();
    const std::string& path = req.path;
    // The leading slash is dropped before splitting, so "/" gives no parts at all.
    const auto parts = splitPath(path.size() > 1 ? std::string_view(path).substr(1) : "");
    const bool post = req.method == "POST";

    switch (site.kind) {
        case SiteKind::source0: {
            // A search is answered at "/" or /index.php when a keyword parameter is present. Only
            // "/" reads a page number, /index.php always shows page 1, and a missing or invalid
            // page becomes 1.
            if (!post && (path == "/index.php" || path == "/") && req.has_param("keyword")) {
                const std::string keyword = gbkFromUtf8(req.get_param_value("keyword"));
                int page = path == "/" ? toInt(req.get_param_value("page")) : 1;
                if (page < 1) page = 1;
                return sendGbk(res, pages::source0Search(root, keyword, page));
            }
            // Handles /sort/NAME and /sort/NAME/page[/N].
            if (!post && parts.size() >= 2 && parts[0] == "sort") {
                const Category* cat = c.findCategory(0, "/sort/" + parts[1]);
                if (cat && parts.size() == 2) return sendGbk(res, pages::source0Category(root, *cat, 1));
                // "/page/" with no number or with one that is not a number shows page 1.
                if (cat && parts.size() <= 4 && parts[2] == "page") {
                    const int page = parts.size() == 4 ? toInt(parts[3]) : -1;
                    return sendGbk(res, pages::source0Category(root, *cat, page < 1 ? 1 : page));
                }
            }
            if (!post && parts.size() == 2 && parts[0] == "post") {
                if (const Book* b = c.findBook(0, toInt(parts[1]))) return sendGbk(res, pages::source0Book(root, *b));
            }
            // The book may be null here; source0Download then renders its own answer for a missing
            // book.
            if (!post && path == "/download.php")
                return sendGbk(res, pages::source0Download(root, c.findBook(0, toInt(req.get_param_value("id")))));
            if (!post && !parts.empty() && parts[0] == "mirror") return serveFile(0, parts, 1, req, res, root);
            if (serveCommon(0, parts, req, res, root)) return;
            break;
        }
        case SiteKind::source1: {
            // Every POST search gets an id, reused when the keyword was seen before. The first
            // results page is index 0, and the pager links then return through /e/search/result/
            // with that id.
            if (post && path == "/e/search/index.php") {
                const auto form = parseForm(req.body);
                auto it = form.find("keyboard");
                const std::string keyword = it == form.end() ? std::string() : it->second;
                const int id = searchId(1, keyword);
                return sendGbk(res, pages::source1Results(root, keyword, id, 0));
            }
            // An unknown search id, or a page that is missing, non-numeric or negative, gives 404.
            if (!post && path == "/e/search/result/index.php") {
                const int id = toInt(req.get_param_value("searchid"));
                const int page = toInt(req.get_param_value("page"));
                const auto keyword = searchKey(1, id);
                if (!keyword || page < 0) return notFound(res);
                return sendGbk(res, pages::source1Results(root, *keyword, id, page));
            }
            // The last five characters, ".html", are removed before reading the book id.
            if (!post && parts.size() == 2 && parts[0] == "book" && parts[1].ends_with(".html")) {
                if (const Book* b = c.findBook(1, toInt(parts[1].substr(0, parts[1].size() - 5))))
                    return sendGbk(res, pages::source1Book(root, *b));
            }
            if (!post && !parts.empty()) {
                // The category is matched by its first path part inside slashes. A bare "/NAME" or
                // "/NAME/" is page 1.
                if (const Category* cat = c.findCategory(1, "/" + parts[0] + "/")) {
                    if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty()))
                        return sendGbk(res, pages::source1Category(root, *cat, 1));
                    const std::string& leaf = parts[1];
                    if (parts.size() == 2 && leaf.starts_with("index_") && leaf.ends_with(".html")) {
                        // The substring skips the 6 characters of "index_" and the 5 of ".html".
                        // "index_3.html" has 12 characters, so substr(6, 1) gives "3".
                        // "index_.html" gives empty text, hence -1, and is not answered here.
                        const int page = toInt(leaf.substr(6, leaf.size() - 11));
                        if (page >= 1) return sendGbk(res, pages::source1Category(root, *cat, page));
                    }
                }
            }
            if (serveCommon(1, parts, req, res, root)) return;
            break;
        }
        // The download host serves source 1's files under /rar/ and also answers the common paths
        // for source 1.
        case SiteKind::source1Download:
            if (!post && !parts.empty() && parts[0] == "rar") return serveFile(1, parts, 1, req, res, root);
            if (serveCommon(1, parts, req, res, root)) return;
            break;
        case SiteKind::source2: {
            if (post && path == "/e/search/index.php") {
                const auto form = parseForm(req.body);
                auto it = form.find("keyboard");
                // The keyword arrives as UTF-8 and is turned into GBK to match the catalogue. The
                // id key is prefixed "a:" or "t:", so the same word searched by author and by
                // title gets two different ids.
                const std::string keyword = gbkFromUtf8(it == form.end() ? std::string() : it->second);
                auto show = form.find("show");
                // The author form asks for show=writer alone; the title form for title,writer.
                const SearchForm kind =
                    show != form.end() && show->second == "writer" ? SearchForm::author : SearchForm::title;
                const int id = searchId(2, (kind == SearchForm::author ? "a:" : "t:") + keyword);
                return sendUtf8(res, pages::source2Results(root, keyword, kind, id, 0));
            }
            // "/s/101-2.html" gives id 101 and page 2. The key's prefix restores the form, and
            // substr(2) removes it. A leaf with no dash gives page -1 and is not answered here.
            if (!post && parts.size() == 2 && parts[0] == "s" && parts[1].ends_with(".html")) {
                const std::string leaf = parts[1].substr(0, parts[1].size() - 5);
                const std::size_t dash = leaf.find('-');
                const int id = toInt(leaf.substr(0, dash));
                const int page = dash == std::string::npos ? -1 : toInt(leaf.substr(dash + 1));
                const auto key = searchKey(2, id);
                if (key && page >= 0) {
                    const SearchForm kind = key->starts_with("a:") ? SearchForm::author : SearchForm::title;
                    return sendUtf8(res, pages::source2Results(root, key->substr(2), kind, id, page));
                }
            }
            if (!post && parts.size() >= 2 && parts[0] == "txt") {
                // Categories live under /txt/NAME/, and their later pages use the same
                // index_N.html parsing as source 1.
                if (const Category* cat = c.findCategory(2, "/txt/" + parts[1] + "/")) {
                    if (parts.size() == 2 || (parts.size() == 3 && parts[2].empty()))
                        return sendUtf8(res, pages::source2Category(root, *cat, 1));
                    const std::string& leaf = parts[2];
                    if (parts.size() == 3 && leaf.starts_with("index_") && leaf.ends_with(".html")) {
                        const int page = toInt(leaf.substr(6, leaf.size() - 11));
                        if (page >= 1) return sendUtf8(res, pages::source2Category(root, *cat, page));
                    }
                }
            }
            // /book/ID.html gives the book page and /down/ID.html the download page of the same
            // book.
            if (!post && parts.size() == 2 && (parts[0] == "book" || parts[0] == "down") &&
                parts[1].ends_with(".html")) {
                if (const Book* b = c.findBook(2, toInt(parts[1].substr(0, parts[1].size() - 5))))
                    return sendUtf8(
                        res, parts[0] == "book" ? pages::source2Book(root, *b) : pages::source2Download(root, *b));
            }
            if (!post && path == "/e/DownSys/GetDown") {
                if (const Book* b = c.findBook(2, toInt(req.get_param_value("id")))) {
                    // The site names the file in its Location as raw UTF-8, and
                    // with an extension other than the archive it then serves.
                    res.status = 302;
                    // The redirect target is /files/ under this same server, which serveCommon
                    // answers from source 2's files.
                    res.set_header("Location", root + "/files/" + utf8FromGbk(b->title) + ".zip");
                    res.set_content(pages::errorPage(302), "text/html");
                    return;
                }
            }
            if (serveCommon(2, parts, req, res, root)) return;
            break;
        }
        case SiteKind::source3: {
            if (!post && path == "/search" && req.has_param("q")) {
                // The q parameter is UTF-8 and is converted to GBK for the catalogue. A
                // non-numeric p becomes -1 and is then treated as page 1.
                const std::string keyword = gbkFromUtf8(req.get_param_value("q"));
                // No page, or one that is not a number: the first.
                const int page = req.has_param("p") ? toInt(req.get_param_value("p")) : 1;
                return sendUtf8(res, pages::source3Search(root, keyword, page < 1 ? 1 : page));
            }
            if (!post && parts.size() == 2 && parts[0] == "shelf") {
                if (const Category* cat = c.findCategory(3, "/shelf/" + parts[1])) {
                    // A page parameter that is not a positive number is not answered here, and the
                    // request ends in 404.
                    const int page = req.has_param("page") ? toInt(req.get_param_value("page")) : 1;
                    if (page >= 1) return sendUtf8(res, pages::source3Category(root, *cat, page));
                }
            }
            if (!post && parts.size() == 2 && parts[0] == "novel") {
                if (const Book* b = c.findBook(3, toInt(parts[1]))) return sendUtf8(res, pages::source3Book(root, *b));
            }
            // The book may be null, which source3Download answers with its own not-found page.
            if (!post && path == "/getfile")
                return sendUtf8(res, pages::source3Download(root, c.findBook(3, toInt(req.get_param_value("no")))));
            // /dl/ID/[MODE/...]NAME: the file of book ID, and only of that book.
            if (!post && parts.size() >= 3 && parts[0] == "dl") {
                const Book* b = c.findBook(3, toInt(parts[1]));
                // The decoded last part must equal exactly the name source3Download links to.
                // Passing 2 as the start makes serveFile read mode folders only after the ID.
                if (b && gbkFromUtf8(parts.back()) == b->title + (b->file == FileKind::txt ? ".txt" : ".rar"))
                    return serveFile(3, parts, 2, req, res, root);
            }
            if (serveCommon(3, parts, req, res, root)) return;
            break;
        }
        case SiteKind::update:
            // Answers only "/?p=357". The versions are copied under the lock so the page is built
            // without holding it.
            if (!post && path == "/" && req.get_param_value("p") == "357") {
                std::vector<std::string> versions;
                {
                    std::lock_guard lock(mutex);
                    versions = updateVersions;
                }
                return sendUtf8(res, pages::updatePage(versions));
            }
            // Source -1 leaves the update site only /files/, because covers need a source of 0 or
            // more.
            if (serveCommon(-1, parts, req, res, root)) return;
            break;
    }
    notFound(res);
}

// Covers and /files/, on every server.
bool StandInSites::Impl::serveCommon(int source, const std::vector<std::string>& parts, const httplib::Request& req,
                                     httplib::Response& res, const std::string& root) {
    // Answers /files/... and /cover/ID.jpg or /cover/ID.png. Returning false lets the caller go on
    // to 404.
    if (req.method == "POST" || parts.empty()) return false;
    if (parts[0] == "files") {
        serveFile(source, parts, 1, req, res, root);
        return true;
    }
    if (parts[0] == "cover" && parts.size() == 2 && source >= 0) {
        const std::string& leaf = parts[1];
        const bool png = leaf.ends_with(".png");
        if (!png && !leaf.ends_with(".jpg")) return false;
        // "12.jpg" without its four-character extension gives id 12.
        const Book* b = Catalogue::get().findBook(source, toInt(leaf.substr(0, leaf.size() - 4)));
        if (!b) return false;
        // The size and pixels depend only on the book id, so each request draws the same cover
        // again.
        const int w = coverWidth(b->id), h = coverHeight(b->id);
        res.status = 200;
        if (png)
            res.set_content(makePng(w, h, b->id), "image/png");
        else
            res.set_content(makeJpeg(w, h, b->id), "image/jpeg");
        return true;
    }
    return false;  // /cover/missing/... and everything else: 404
}

// parts is taken by value because a redirect- folder rewrites it. The last part is the file name,
// and the parts from index from up to it are mode folders, read in order. A status-, a redirect-
// or an unknown folder ends the request on the spot.
void StandInSites::Impl::serveFile(int source, std::vector<std::string> parts, std::size_t from,
                                   const httplib::Request& req, httplib::Response& res, const std::string& root) {
    if (parts.size() <= from) return notFound(res);
    const std::string name = gbkFromUtf8(parts.back());
    bool ignoreRange = false, chunked = false;
    long long cutAfter = -1;
    int slowMs = 0;
    for (std::size_t i = from; i + 1 < parts.size(); ++i) {
        const std::string& m = parts[i];
        if (m == "no-range") {
            ignoreRange = true;
        } else if (m == "chunked") {
            chunked = true;
        } else if (m.starts_with("status-") && toInt(m.substr(7)) >= 100 && toInt(m.substr(7)) < 600) {
            return notFound(res, toInt(m.substr(7)));
        } else if (m.starts_with("cut-") && toInt(m.substr(4)) >= 0) {
            // The cut counts bytes of the body actually sent, after any range has been applied.
            cutAfter = toInt(m.substr(4));
        } else if (m.starts_with("slow-") && toInt(m.substr(5)) >= 0) {
            // Waits up to 10000 ms before each piece after the first, and the pieces drop to 4
            // KiB.
            slowMs = std::min(toInt(m.substr(5)), 10000);
        } else if (m.starts_with("redirect-") && toInt(m.substr(9)) >= 1) {
            // "redirect-3" sends a redirect to the same path with "redirect-2", and "redirect-1"
            // is removed from the path. A client therefore follows N redirects before it reaches
            // the file.
            const int n = toInt(m.substr(9));
            if (n == 1)
                parts.erase(parts.begin() + static_cast<long>(i));
            else
                parts[i] = "redirect-" + std::to_string(n - 1);
            std::string next;
            for (const std::string& p : parts) next += "/" + p;
            res.status = 302;
            res.set_header("Location", root + encodePath(next));
            res.set_content(pages::errorPage(302), "text/html");
            return;
        } else {
            return notFound(res);  // a folder we do not have
        }
    }
    auto bytes = siteFile(source, name);
    if (!bytes) return notFound(res);
    const long long size = static_cast<long long>(bytes->size());

    // Without a range the whole file is sent. An empty file gives last = -1, which makes the body
    // below empty.
    long long first = 0, last = size - 1;
    res.status = 200;
    const Range range = ignoreRange ? Range{} : parseRange(req.get_header_value("Range"));
    if (range.present) {
        if (range.first < 0) {  // the last N bytes
            // For a 1000-byte file, "bytes=-300" gives first 700 and last 999, while "bytes=-5000"
            // starts at 0.
            first = std::max(0LL, size - range.last);
        } else {
            first = range.first;
            // For a 1000-byte file, "bytes=900-2000" is clamped to last 999.
            if (range.last >= 0) last = std::min(range.last, size - 1);
        }
        if (first >= size || (range.first < 0 && range.last == 0)) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            res.set_content(pages::errorPage(416), "text/html");
            return;
        }
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    res.set_header("Accept-Ranges", "bytes");
    // The bytes are held by a shared_ptr because the provider lambdas run after this function
    // returns.
    auto body = std::make_shared<std::string>(
        bytes->substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)));
    if (body->empty()) {  // nothing for a provider to send
        res.set_content(std::string(), contentType(name));
        return;
    }
    // Files always go out through a content provider: one of known length is
    // sent as it is, never compressed (the server library would gzip a text
    // body for any Accept-Encoding that merely contains "gzip", such as the
    // downloader's "no-gzip, deflate").
    std::atomic<bool>* stop = &stopping;
    // Slow transfers use 4 KiB pieces so the pauses come often; normal transfers use 64 KiB
    // pieces.
    const std::size_t piece = slowMs > 0 ? 4096 : 65536;
    // Writes from offset on; false ends the transfer (and cpp-httplib then
    // closes the connection) once the cut is reached or the server stops.
    auto write = [body, cutAfter, slowMs, piece, stop](std::size_t offset, httplib::DataSink& sink) {
        if (stop->load()) return false;
        if (cutAfter >= 0 && offset >= static_cast<std::size_t>(cutAfter)) return false;
        if (slowMs > 0 && offset > 0) {
            for (int waited = 0; waited < slowMs; waited += 10) {
                if (stop->load()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, slowMs - waited)));
            }
        }
        std::size_t n = std::min(piece, body->size() - offset);
        if (cutAfter >= 0) n = std::min(n, static_cast<std::size_t>(cutAfter) - offset);
        return sink.write(body->data() + offset, n);
    };
    if (chunked) {
        // Without a known length the provider must call done() itself once the offset reaches the
        // end of the body.
        res.set_chunked_content_provider(contentType(name), [write, body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            return write(offset, sink);
        });
    } else {
        // Given the body size, the library sends a Content-Length, so a cut leaves the client
        // short of the length it was promised.
        res.set_content_provider(
            body->size(), contentType(name),
            [write](std::size_t offset, std::size_t, httplib::DataSink& sink) { return write(offset, sink); });
    }
}

// ---- StandInSites -----------------------------------------------------------

std::string demoCertificateDir() {
    // Uses XDG_CACHE_HOME only when it is an absolute path. Otherwise it uses HOME/.cache, or
    // /tmp/.cache when HOME is unset or empty, and then adds /kestrune/demo.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.cache";
    }
    return base + "/kestrune/demo";
}

const std::vector<std::string>& StandInSites::names() {
    static const std::vector<std::string> n(std::begin(kNames), std::end(kNames));
    return n;
}

StandInSites::StandInSites(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// stop() ignores repeated calls, so the destructor is harmless after an explicit stop.
StandInSites::~StandInSites() { stop(); }

// On any failure this returns nullptr and, when error is given, a message. A certificate folder is
// temporary, and removed by stop(), only when the options name none.
std::unique_ptr<StandInSites> StandInSites::start(const Options& options, std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<StandInSites> {
        if (error) *error = what;
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    impl->certificateDir = options.certificateDir;
    if (impl->certificateDir.empty()) {
        const std::optional<std::string> made = platform::makeTemporaryFolder("kestrune-sites-");
        if (!made) return fail("cannot make a temporary directory");
        impl->certificateDir = *made;
        impl->removeCertificateDir = true;
    }
    std::string certError;
    auto certs = prepareCertificates(impl->certificateDir, options.reuseCertificates, &certError);
    if (!certs) return fail(certError);
    impl->certificates = *certs;

    // Build the catalogue before the first request waits for it.
    Catalogue::get();
    // A client that hangs up in the middle of an HTTPS body would otherwise
    // end the whole process: OpenSSL writes to the socket without
    // MSG_NOSIGNAL. Only the default action is replaced, never a handler.
    platform::ignoreBrokenPipes();

    std::unique_ptr<StandInSites> sites(new StandInSites(std::move(impl)));
    Impl& self = *sites->impl_;
    for (int i = 0; i < kSiteCount; ++i) {
        auto site = std::make_unique<Site>();
        site->kind = static_cast<SiteKind>(i);
        site->name = kNames[i];
        // Only source2 is served over HTTPS, using the certificate and key files just prepared.
        site->https = site->kind == SiteKind::source2;
        if (site->https)
            site->server = std::make_unique<httplib::SSLServer>(self.certificates.certFile.c_str(),
                                                                self.certificates.keyFile.c_str());
        else
            site->server = std::make_unique<httplib::Server>();
        if (!site->server->is_valid()) return fail("cannot set up the server of " + site->name);
        // cpp-httplib's default sets SO_REUSEPORT, which lets a second
        // process bind the same port and take half the connections. Only
        // SO_REUSEADDR (a quick restart past TIME_WAIT): a held port fails.
        Site* raw = site.get();
        // The callback also records the listening socket so that its backlog can be widened after
        // binding.
        site->server->set_socket_options([raw](socket_t sock) {
            platform::keepPortToItself(static_cast<platform::Socket>(sock));
            raw->listeningSocket = sock;
        });
        // Each server gets a ConnectionPool of its own, created by the library and released by it.
        site->server->new_task_queue = [] { return new ConnectionPool; };
        // Answers go out at once: with Nagle on, the TLS records of one
        // answer wait for the client's delayed ACK (40 ms a request).
        site->server->set_tcp_nodelay(true);
        // Connections stay open as real servers keep them: a few seconds
        // idle, and up to a thousand requests (stop() ends them at once).
        site->server->set_keep_alive_max_count(1000);
        site->server->set_keep_alive_timeout(kKeepAliveSeconds);
        // A read stalled for 30 seconds ends the connection, and request bodies over 1 MiB are
        // refused by the library.
        site->server->set_read_timeout(30);
        site->server->set_payload_max_length(1 << 20);
        auto handler = [&self, raw](const httplib::Request& req, httplib::Response& res) {
            self.handle(*raw, req, res);
        };
        // Every path: the routing is ours (the path arrives percent-decoded).
        site->server->Get(R"([\s\S]*)", handler);
        site->server->Post(R"([\s\S]*)", handler);
        // With a port base, site i listens on base + i in kNames order, for example base 8000
        // gives update 8004. Otherwise the system picks a free port.
        if (options.portBase) {
            const int port = *options.portBase + i;
            if (!site->server->bind_to_port("127.0.0.1", port))
                return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (" + site->name + ")");
            site->port = port;
        } else {
            site->port = site->server->bind_to_any_port("127.0.0.1");
            if (site->port <= 0) return fail("cannot listen on 127.0.0.1 (" + site->name + ")");
        }
        // cpp-httplib listens with a backlog of 5: a hundred clients
        // connecting at once would see most of their first SYNs dropped and
        // wait a second or more to try again. Listening again only widens
        // the queue.
        if (raw->listeningSocket >= 0) ::listen(raw->listeningSocket, SOMAXCONN);
        self.sites.push_back(std::move(site));
    }
    // The threads start only after every site has bound, so a failed bind returns before any
    // server is running.
    for (auto& site : self.sites) {
        httplib::Server* server = site->server.get();
        site->thread = std::thread([server] { server->listen_after_bind(); });
    }
    // stop() only reaches a server that has begun to listen.
    for (auto& site : self.sites)
        while (!site->server->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return sites;
}

// Maps each site name to its root address, as root() gives it.
std::map<std::string, std::string> StandInSites::roots() const {
    std::map<std::string, std::string> out;
    for (const auto& site : impl_->sites) out[site->name] = root(site->name);
    return out;
}

// HTTPS roots use platform::loopbackTlsHost() instead of 127.0.0.1. An unknown name gives empty
// text.
std::string StandInSites::root(const std::string& name) const {
    for (const auto& site : impl_->sites)
        if (site->name == name)
            return (site->https ? std::string("https://") + platform::loopbackTlsHost() + ":"
                                : std::string("http://127.0.0.1:")) +
                   std::to_string(site->port);
    return {};
}

std::string StandInSites::caFile() const { return impl_->certificates.caFile; }

namespace {

// A cpp-httplib worker looks at its server's listening socket only between
// requests, so after stop() it would still wait out the keep-alive time on a
// connection kept open: platform::endAcceptedConnections ends that wait.
using platform::endAcceptedConnections;

}  // namespace

// Setting stopping first ends the transfers in progress. The servers are then stopped, kept-alive
// connections on every port are ended, and only then are the threads joined and the temporary
// certificate folder removed.
void StandInSites::stop() {
    if (!impl_ || impl_->stopped) return;
    impl_->stopped = true;
    impl_->stopping = true;
    std::set<int> ports;
    for (auto& site : impl_->sites) {
        site->server->stop();
        ports.insert(site->port);
    }
    endAcceptedConnections(ports);
    for (auto& site : impl_->sites)
        if (site->thread.joinable()) site->thread.join();
    if (impl_->removeCertificateDir) {
        std::error_code ec;
        std::filesystem::remove_all(impl_->certificateDir, ec);
    }
}

// true changes every known layout part, and false turns all changes off.
void StandInSites::setLayoutChanged(bool changed) {
    setChangedLayoutParts(changed ? std::set<std::string>(layoutParts().begin(), layoutParts().end())
                                  : std::set<std::string>());
}

// Any part that is not in layoutParts() makes the call return false with nothing changed. An empty
// set turns layout changes off.
bool StandInSites::setChangedLayoutParts(const std::set<std::string>& parts) {
    for (const std::string& part : parts)
        if (std::find(layoutParts().begin(), layoutParts().end(), part) == layoutParts().end()) return false;
    std::lock_guard lock(impl_->mutex);
    impl_->changedParts = parts;
    impl_->layoutChanged = !parts.empty();
    return true;
}

const std::vector<std::string>& StandInSites::layoutParts() { return pages::layoutParts(); }

// The new versions apply from the next update page request on.
void StandInSites::setUpdateVersions(std::vector<std::string> versions) {
    std::lock_guard lock(impl_->mutex);
    impl_->updateVersions = std::move(versions);
}

// Returns a copy taken under the lock, so callers can read it while the servers keep logging.
std::vector<LoggedRequest> StandInSites::requestLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

void StandInSites::clearLog() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace kestrune::sites
