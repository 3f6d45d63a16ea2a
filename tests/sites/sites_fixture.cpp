#include "sites_fixture.h"

#include "http/url.h"
#include "http/url_encode.h"

#include "match/regex_matcher.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace kestrune::sites::testing {

StandInSites& sharedSites() {
    // A function-local static, so it is built once on the first call and the language makes that
    // start thread-safe. A failed start records the error and then aborts, because no test can run
    // without the sites.
    static std::unique_ptr<StandInSites> sites = [] {
        std::string error;
        auto s = StandInSites::start({}, &error);
        if (!s) {
            ADD_FAILURE() << "the stand-in sites did not start: " << error;
            std::abort();
        }
        return s;
    }();
    return *sites;
}

namespace {

httplib::Client client(const std::string& site) {
    httplib::Client c(sharedSites().root(site));
    c.set_ca_cert_path(sharedSites().caFile().c_str());
    c.enable_server_certificate_verification(true);
    c.set_follow_location(false);
    // With keep-alive off, each Get or Post ends its connection after the answer, so no request
    // reuses another's socket.
    c.set_keep_alive(false);
    c.set_connection_timeout(5);
    c.set_read_timeout(20);
    return c;
}

Fetched toFetched(const httplib::Result& r) {
    Fetched f;
    // A failed request leaves status 0 with an empty body and no headers.
    if (!r) return f;
    f.status = r->status;
    f.body = r->body;
    f.headers = r->headers;
    return f;
}

}  // namespace

Fetched get(const std::string& site, const std::string& target, const httplib::Headers& headers) {
    auto c = client(site);
    return toFetched(c.Get(target.c_str(), headers));
}

Fetched post(const std::string& site, const std::string& path, const std::string& body) {
    auto c = client(site);
    return toFetched(c.Post(path.c_str(), body, "application/x-www-form-urlencoded"));
}

std::string pageText(const std::string& site, const Fetched& page) {
    // These three sites send UTF-8, so the body is converted to GBK to compare with the
    // catalogue's GBK strings.
    if (site == "source2" || site == "source3" || site == "update") return text::gbkFromUtf8(page.body);
    return page.body;
}

std::string encodeUtf8(std::string_view gbk, bool everyByte) {
    return everyByte ? http::urlEncode(gbk, std::nullopt, true) : http::addressText(gbk);
}

std::string encodeGbk(std::string_view gbk) { return http::urlEncode(gbk); }

std::vector<Groups> matchAll(const std::string& pattern, const std::string& subject, bool multiline, bool placeholder) {
    match::RegexMatcher m;
    std::vector<Groups> out;
    // When the pattern is rejected, the failure is recorded and an empty list is returned, so the
    // caller's own size checks then fail.
    if (!m.create(pattern, subject, std::nullopt, multiline, std::nullopt, placeholder)) {
        ADD_FAILURE() << "pattern rejected: " << u8(pattern);
        return out;
    }
    const int groups = m.subMatchCount();
    // Matches and groups are numbered from 1. Each Groups starts with the whole match, so a
    // pattern with 16 groups gives 17 strings per match.
    for (int i = 1; i <= m.matchCount(); ++i) {
        Groups g{m.matchText(i)};
        for (int k = 1; k <= groups; ++k) g.push_back(m.subMatchText(i, k));
        out.push_back(std::move(g));
    }
    return out;
}

std::string u8(std::string_view gbk) { return text::utf8FromGbk(gbk); }

}  // namespace kestrune::sites::testing
