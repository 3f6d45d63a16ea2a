// The stand-in book-source sites: one HTTP server per site root on 127.0.0.1,
// serving the sample catalogue in each site's markup (see catalogue.h,
// pages.h, files.h).
//
//   source0           知轩藏书, http, GBK pages
//   source1           奇书网, http, GBK pages, posted GBK search form
//   source1-download  奇书网's file host, http: /rar/<title>.rar
//   source2           久久小说, https (a CA made for the purpose), UTF-8 pages
//   update            the update page /?p=357, http, UTF-8
//   source3           听涛书库, http, UTF-8 pages: a site in a layout of its
//                     own that no built-in source knows (a descriptor file
//                     adds it as a fourth source)
//
// Every absolute link on a page is built from the scheme of the server and
// the Host header of the request, so the pages point back wherever the
// client reached them. Request paths are percent-decoded whole before they
// are routed (clients may encode every byte, "/" included). Every answer
// carries "Server: kestrune-sites", so a port already held by a stand-in
// site can be told from one held by anything else.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune::sites {

// The ports of `kestrune --demo` and of kestrune-sites by default: 47801..47806.
inline constexpr int kDemoPortBase = 47801;
// How many servers there are (one port each, from the base on).
inline constexpr int kSiteCount = 6;
// How long a site keeps a connection open that waits for its next request.
// Each site serves hundreds of connections at once, idle ones included.
inline constexpr int kKeepAliveSeconds = 5;
// Where the demo CA and certificate are kept so every demo run trusts the
// same CA: $XDG_CACHE_HOME/kestrune/demo (default ~/.cache/kestrune/demo).
std::string demoCertificateDir();

struct Options {
    // Ports base+0 .. base+5 in the order above; nullopt: the OS chooses.
    std::optional<int> portBase;
    // Where the CA and the server certificate live. Empty: a fresh temporary
    // directory, removed again by stop().
    std::string certificateDir;
    // Keep certificates already in certificateDir (the --demo cache).
    bool reuseCertificates = false;
};

struct LoggedRequest {
    std::string site;  // "source0", …
    std::string method;
    std::string target;  // as requested, before decoding
    std::string body;
    std::vector<std::string> headers;  // "Name: value", sorted by name
};

class StandInSites {
public:
    // The site names, in port order.
    static const std::vector<std::string>& names();

    // Starts all six servers; nullptr (and error set) when one cannot start.
    // SIGPIPE is ignored from then on if it had its default action.
    static std::unique_ptr<StandInSites> start(const Options& options = {}, std::string* error = nullptr);
    ~StandInSites();
    StandInSites(const StandInSites&) = delete;
    StandInSites& operator=(const StandInSites&) = delete;

    // name -> "http://127.0.0.1:PORT" (https for source2).
    std::map<std::string, std::string> roots() const;
    std::string root(const std::string& name) const;
    // The PEM file of the CA that signed the source2 certificate.
    std::string caFile() const;
    // Stops every server and waits for them; also run by the destructor.
    void stop();

    // ---- test controls ----
    // The versions the update page lists (default 1.2 and 1.25).
    void setUpdateVersions(std::vector<std::string> versions);
    // Serves every page in a changed layout that none of the program's
    // patterns matches (as after a site redesign); false restores it.
    void setLayoutChanged(bool changed);
    // Changes only the named parts of the markup (layoutParts() lists them:
    // "source0.cover", "source2.rar-link", ...); an empty set restores all.
    // false when a name is not a part (nothing changes then).
    bool setChangedLayoutParts(const std::set<std::string>& parts);
    static const std::vector<std::string>& layoutParts();
    std::vector<LoggedRequest> requestLog() const;
    void clearLog();

    struct Impl;

private:
    explicit StandInSites(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::sites
