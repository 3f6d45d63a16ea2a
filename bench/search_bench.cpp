// `kestrune search` against the stand-in sites, next to a bare libcurl loop
// that fetches the same addresses in the same run: what parsing, cleanup and
// the controls add to the transfers. For each source, the stand-in's largest
// multi-page result; the figure to compare is the time per result page
// (the per_page counter, seconds per page).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "app/headless_session.h"
#include "http/com_request.h"
#include "http/http_request.h"
#include "http/transport.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace {

using namespace kestrune;

struct Case {
    int source;
    int scope;
    const char* keyword;  // UTF-8
};

// 星河: 23 hits on 3 pages (+ the query page); 江湖: 35 hits on 4 pages (+ the
// form post); 千秋: 31 title hits on 4 pages (+ the form post).
constexpr Case kCases[] = {{0, 0, "星河"}, {1, 0, "江湖"}, {2, 1, "千秋"}};

sites::StandInSites& standIn() {
    static std::unique_ptr<sites::StandInSites> instance = [] {
        auto started = sites::StandInSites::start();
        for (const auto& [name, url] : started->roots()) sources::setSiteRoot(*sources::siteRootNamed(name), url);
        http::addExtraCaFile(started->caFile());
        return started;
    }();
    return *instance;
}

// The search as the headless command runs it.
std::size_t searchOnce(const Case& c) {
    app::HeadlessSession session;
    session.search(c.source, c.scope, text::gbkFromUtf8(c.keyword));
    return session.rows().size();
}

struct Fetch {
    std::string url, method, body;
};

// The requests one search makes, as the stand-in logged them.
std::vector<Fetch> requestsOf(const Case& c) {
    sites::StandInSites& sites = standIn();
    sites.clearLog();
    searchOnce(c);
    std::vector<Fetch> out;
    for (const sites::LoggedRequest& r : sites.requestLog())
        out.push_back({sites.root(r.site) + r.target, r.method, r.body});
    return out;
}

std::size_t resultPages(const std::vector<Fetch>& fetches) {
    // Every request but the query page / the form post is a result page.
    return fetches.size() - 1;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* sink) {
    *static_cast<std::size_t*>(sink) += size * count;
    return size * count;
}

// The stand-in's CA, read once. Like the program, the bare loop trusts the
// system store (libcurl loads it into every handle) and adds this CA to it.
X509* standInCa() {
    static X509* ca = [] {
        FILE* file = std::fopen(standIn().caFile().c_str(), "r");
        X509* cert = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
        if (file) std::fclose(file);
        return cert;
    }();
    return ca;
}

CURLcode addCa(CURL*, void* sslContext, void*) {
    X509_STORE_add_cert(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext)), standInCa());
    return CURLE_OK;
}

// One easy handle per request, as the program's transport does.
std::size_t bareFetch(const Fetch& f) {
    std::size_t bytes = 0;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, f.url.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addCa);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    if (f.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, f.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(f.body.size()));
    }
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return bytes;
}

void BM_KestruneSearch(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::size_t pages = resultPages(requestsOf(c));
    std::size_t rows = 0;
    for (auto _ : state) rows = searchOnce(c);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(pages),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.SetLabel(std::string("source ") + std::to_string(c.source) + ", " + std::to_string(pages) + " pages");
}

void BM_BareCurlFetches(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<Fetch> fetches = requestsOf(c);
    standInCa();
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const Fetch& f : fetches) bytes += bareFetch(f);
    benchmark::DoNotOptimize(bytes);
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(resultPages(fetches)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.SetLabel(std::string("source ") + std::to_string(c.source) + ", " +
                   std::to_string(resultPages(fetches)) + " pages");
}

// The same requests through the program's own transport, without parsing:
// splits what the search adds into transport and page work.
void BM_TransportFetches(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<Fetch> fetches = requestsOf(c);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Fetch& f : fetches) {
            if (f.method == "POST") {
                http::ComRequest request;
                request.url = f.url;
                request.method = http::Method::Post;
                request.bodyText = f.body;
                bytes += http::comHttpRequest(request).bytes.size();
            } else {
                bytes += http::fetchPageText(f.url).size();
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(resultPages(fetches)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.SetLabel(std::string("source ") + std::to_string(c.source) + ", " +
                   std::to_string(resultPages(fetches)) + " pages");
}

BENCHMARK(BM_KestruneSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransportFetches)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlFetches)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
