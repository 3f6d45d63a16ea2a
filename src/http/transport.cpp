#include "http/transport.h"

#include "http/headers.h"
#include "http/methods.h"
#include "http/request_failures.h"
#include "http/url.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/socket_api.h"
#include "platform/sockets.h"
#include "text/gbk.h"

namespace kestrune::http {

namespace {

using Clock = std::chrono::steady_clock;

// What every transfer trusts: the system's CA bundle (the one libcurl would
// read itself) and the certificates of addExtraCaFile(). OpenSSL 3 takes tens
// of milliseconds to read the bundle, so it is read once into a store that
// every connection shares, instead of once per connection, and only once a
// TLS connection is made: plain http never reads it. A transfer keeps the
// store of its first TLS connection.
struct TrustStore {
    X509_STORE* store = X509_STORE_new();
    TrustStore() = default;
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;
    ~TrustStore() { X509_STORE_free(store); }
};

struct ExtraCertificates {
    std::vector<X509*> certs;
    ~ExtraCertificates() { clear(); }
    void clear() {
        for (X509* c : certs) X509_free(c);
        certs.clear();
    }
};

void initCurlOnce();

// What transfers share through libcurl: the connections they leave open, TLS
// sessions and resolved names, each kind behind a lock of its own as libcurl
// asks. libcurl cannot hand one connection cache to transfers running at the
// same time on different threads, so each thread keeps a share of its own
// (the window thread's searches, a listing task's pages). A change of the
// trusted certificates retires every thread's share; a transfer keeps the
// one it began with, and the last transfer to let go of a retired one closes
// its connections.
class ConnectionShare {
public:
    ConnectionShare() {
        initCurlOnce();
        share_ = curl_share_init();
        if (share_ == nullptr) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        for (const curl_lock_data kind : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
            curl_share_setopt(share_, CURLSHOPT_SHARE, kind);
    }
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;
    // Every easy handle that used it is cleaned up by now.
    ~ConnectionShare() {
        if (share_ != nullptr) curl_share_cleanup(share_);
    }
    CURLSH* handle() const { return share_; }

private:
    static std::mutex& mutexFor(void* self, curl_lock_data kind) {
        auto& mutexes = static_cast<ConnectionShare*>(self)->mutexes_;
        const auto i = static_cast<std::size_t>(kind);
        return mutexes[i < std::size(mutexes) ? i : 0];
    }
    static void lock(CURL*, curl_lock_data kind, curl_lock_access, void* self) { mutexFor(self, kind).lock(); }
    static void unlock(CURL*, curl_lock_data kind, void* self) { mutexFor(self, kind).unlock(); }

    CURLSH* share_ = nullptr;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

std::mutex caMutex;
ExtraCertificates extraCerts;             // guarded by caMutex
std::shared_ptr<const TrustStore> trust;  // guarded by caMutex; built on first use
// The files given to addExtraCaFile, for a TLS library that takes no store
// of ours (guarded by caMutex).
std::vector<std::string> extraCaPaths;

// Whether libcurl's TLS is OpenSSL's, which takes our store; Schannel (the
// Windows build) verifies against the Windows certificate store instead.
bool tlsTakesOurStore() {
    static const bool openSsl = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info != nullptr && info->ssl_version != nullptr &&
               std::string_view(info->ssl_version).starts_with("OpenSSL");
    }();
    return openSsl;
}
// Counts the retirements: a thread whose share is of an older count makes a
// new one before its next transfer.
std::atomic<std::uint64_t> shareGeneration{0};

struct ThreadShare {
    std::shared_ptr<ConnectionShare> share;
    std::uint64_t generation = 0;
};
// Released when its thread ends (before static objects and OpenSSL's own
// clean-up at exit).
thread_local ThreadShare threadShare;

std::shared_ptr<ConnectionShare> currentShare() {
    const std::uint64_t generation = shareGeneration.load(std::memory_order_acquire);
    if (!threadShare.share || threadShare.generation != generation) {
        threadShare.share = std::make_shared<ConnectionShare>();
        threadShare.generation = generation;
    }
    return threadShare.share;
}

// Retires every thread's share: this thread's at once (the caller lets go of
// it outside caMutex, where its connections may be closed), the others'
// before their next transfer.
[[nodiscard]] std::shared_ptr<ConnectionShare> retireShare() {
    shareGeneration.fetch_add(1, std::memory_order_acq_rel);
    return std::move(threadShare.share);
}

std::shared_ptr<const TrustStore> buildTrustStore() {
    initCurlOnce();
    auto built = std::make_shared<TrustStore>();
    if (built->store == nullptr) return nullptr;
    // libcurl's own defaults, so trusting works as it would without us.
    std::string bundle, directory;
    if (CURL* probe = curl_easy_init()) {
        char* path = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) bundle = path;
        path = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path) directory = path;
        curl_easy_cleanup(probe);
    }
    if (!bundle.empty()) X509_STORE_load_file(built->store, bundle.c_str());
    if (!directory.empty()) X509_STORE_load_path(built->store, directory.c_str());
    if (bundle.empty() && directory.empty()) X509_STORE_set_default_paths(built->store);
    for (X509* c : extraCerts.certs) X509_STORE_add_cert(built->store, c);  // a duplicate is fine
    // OpenSSL works out a certificate's extension data on first use and
    // checks whether it did without a lock: done here, before the store is
    // shared, two handshakes at once on different threads only read it.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(built->store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        if (X509* c = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) X509_check_purpose(c, -1, 0);
    }
    ERR_clear_error();
    return built;
}

std::shared_ptr<const TrustStore> currentTrustStore() {
    std::lock_guard lock(caMutex);
    if (!trust) trust = buildTrustStore();
    return trust;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every TLS context of a transfer verifies against the shared store; libcurl
// itself is told to read no CA file of its own. userptr is the transfer's
// hold on the store, taken at its first TLS connection.
CURLcode useTrustStore(CURL*, void* sslctx, void* userptr) {
    auto* held = static_cast<std::shared_ptr<const TrustStore>*>(userptr);
    if (!*held) *held = currentTrustStore();
    if (!*held) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), (*held)->store);
    return CURLE_OK;
}

// libcurl's own test for "the caller gave this header": the name, then ":" or ";".
bool hasHeader(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        const std::size_t end = line.find_first_of(":;");
        if (end != std::string::npos && sameHeaderName(std::string_view(line).substr(0, end), name)) return true;
    }
    return false;
}

// A "Connection:" line whose value lists "close".
bool asksToClose(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::optional<std::string_view> field = headerLineField(line, "Connection");
        if (!field) continue;
        std::string_view value = *field;
        while (!value.empty()) {
            const std::size_t comma = value.find(',');
            std::string_view token = value.substr(0, comma);
            while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
            while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
            if (text::toLowerAscii(token) == "close") return true;
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    }
    return false;
}

// libcurl reads "Name:" with nothing after it as "do not send Name"; "Name;"
// is its spelling for a header sent with an empty value.
std::optional<std::string> curlHeaderLine(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos || colon == 0) return std::nullopt;
    if (line.find_first_not_of(" \t", colon + 1) == std::string::npos) return line.substr(0, colon) + ";";
    return line;
}

// Owning handles: whatever way a transfer ends, its libcurl objects go.
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// curl_slist_append hands back the same list with the line added, or nullptr
// (and the list untouched) when it cannot.
void appendLine(HeaderList& list, const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
        (void)list.release();
        list.reset(grown);
    }
}

// The most a request's answer may bring in header blocks (a 1xx block's
// included), below libcurl's own limit so that ours is the one met first.
// libcurl also refuses a single header line of more than 100 KiB by itself.
constexpr std::size_t kMaxHeaderBytes = std::size_t{256} << 10;

struct Progress {
    const Transfer* transfer = nullptr;
    TransferResult* result = nullptr;
    CURL* easy = nullptr;
    Clock::time_point lastActivity;
    // When the latest request had gone out whole: its answer's header block
    // must be complete within the stall time-out of it.
    Clock::time_point requestSent;
    bool connected = false;
    // The latest response's header block ended with its empty line, and it
    // was no 1xx block (after which the answer's own block is still to come).
    bool headerDone = false;
    bool informational = false;    // the block being read has a 1xx status
    std::size_t headerBytes = 0;   // of the latest request's answer, every block
    bool headersTooLarge = false;  // past kMaxHeaderBytes
    bool tooLarge = false;
    std::uint64_t bodyBytes = 0;  // of the final answer, also those handed to a sink
    bool sinkAsked = false;       // the sink has seen the final header block
    bool sinkStopped = false;     // the sink refused the answer or a piece of the body
    curl_off_t lastUploaded = 0;
    // A request went out and no line of its answer has come yet. libcurl
    // sends a request again by itself when the kept connection it went out
    // on proves closed before a byte of the answer; that is allowed once, for
    // a GET only.
    bool awaitingAnswer = false;
    bool mayResend = false;  // a GET
    int resent = 0;
    bool resendRefused = false;
    bool mayTakeSpare = false;              // plain http, direct: a spare connection will do
    curl_socket_t spare = CURL_SOCKET_BAD;  // the spare connection taken, if any
};

// ---- spare connections ------------------------------------------------------

struct SpareConnection {
    sockaddr_storage address{};
    platform::Socket fd = platform::kNoSocket;
    Clock::time_point opened;
    std::shared_ptr<std::atomic<bool>> withdrawn;  // no longer wanted
};

constexpr auto kSpareLifetime = std::chrono::seconds(30);

std::mutex spareMutex;
// Never destroyed: an opener thread may still add to it while the process ends.
std::vector<SpareConnection>& spares() {
    static auto* pool = new std::vector<SpareConnection>;
    return *pool;
}

bool sameAddress(const sockaddr* a, const sockaddr_storage& b) {
    if (a->sa_family != b.ss_family) return false;
    if (a->sa_family == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(a);
        const auto* y = reinterpret_cast<const sockaddr_in*>(&b);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a->sa_family == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(a);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(&b);
        return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
    }
    return false;
}

using SpareState = platform::SocketState;

// Ready: connected, nothing received (the server has not closed it).
SpareState spareState(platform::Socket fd) { return platform::socketState(fd); }

// Under spareMutex: closes the spares that are gone or too old.
void dropDeadSpares() {
    const Clock::time_point now = Clock::now();
    std::erase_if(spares(), [now](const SpareConnection& c) {
        if (!c.withdrawn->load() && now - c.opened < kSpareLifetime && spareState(c.fd) != SpareState::gone)
            return false;
        platform::closeSocket(c.fd);
        return true;
    });
}

// A ready spare connection to address, out of the pool; CURL_SOCKET_BAD when
// there is none.
curl_socket_t takeSpare(const sockaddr* address) {
    std::lock_guard lock(spareMutex);
    dropDeadSpares();
    auto& pool = spares();
    for (auto it = pool.begin(); it != pool.end(); ++it) {
        if (!sameAddress(address, it->address) || spareState(it->fd) != SpareState::ready) continue;
        const platform::Socket fd = it->fd;
        pool.erase(it);
        return static_cast<curl_socket_t>(fd);
    }
    return CURL_SOCKET_BAD;
}

void openSparesTo(const std::string& host, const std::string& port, int n,
                  const std::shared_ptr<std::atomic<bool>>& withdrawn) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return;
    // The first address, as libcurl tries it first.
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof address));
    const int length = static_cast<int>(found->ai_addrlen);
    ::freeaddrinfo(found);

    std::lock_guard lock(spareMutex);
    if (withdrawn->load()) return;
    dropDeadSpares();
    auto& pool = spares();
    int have = static_cast<int>(std::count_if(pool.begin(), pool.end(), [&](const SpareConnection& c) {
        return sameAddress(reinterpret_cast<const sockaddr*>(&address), c.address);
    }));
    for (; have < n; ++have) {
        const platform::Socket fd = platform::startConnect(reinterpret_cast<const sockaddr*>(&address), length);
        if (fd == platform::kNoSocket) return;
        pool.push_back({address, fd, Clock::now(), withdrawn});
    }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* p = static_cast<Progress*>(user);
    const std::size_t len = size * count;
    const std::string_view line(data, len);
    p->lastActivity = Clock::now();
    // Every response of a redirect chain (and a "100 Continue") starts with
    // its status line: the block kept is the last one.
    if (line.starts_with("HTTP/")) {
        p->result->headerBlock.clear();
        p->headerDone = false;
        p->awaitingAnswer = false;
        const std::size_t space = line.find(' ');
        p->informational = space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '1';
    }
    p->headerBytes += len;
    if (p->headerBytes > kMaxHeaderBytes) {
        p->headersTooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    p->result->headerBlock.append(line);
    if (line == "\r\n" || line == "\n") p->headerDone = !p->informational;
    p->bodyBytes = 0;
    return len;
}

// Shows the final header block to the sink, once; false when it refused.
// libcurl hands no body of a redirect it follows or of a "100 Continue" to
// the write callback, so the block seen here belongs to the body.
bool sinkTakesAnswer(Progress& p) {
    if (!p.sinkAsked) {
        p.sinkAsked = true;
        long status = 0;
        curl_easy_getinfo(p.easy, CURLINFO_RESPONSE_CODE, &status);
        const BodySink& sink = p.transfer->sink;
        if (sink.headers && !sink.headers(status, p.result->headerBlock)) p.sinkStopped = true;
        p.lastActivity = Clock::now();  // time the sink took is not the network's silence
    }
    return !p.sinkStopped;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* p = static_cast<Progress*>(user);
    const std::size_t len = size * count;
    p->lastActivity = Clock::now();
    p->bodyBytes += len;
    if (p->transfer->sink.body) {
        if (!sinkTakesAnswer(*p)) return CURL_WRITEFUNC_ERROR;
        const bool more = p->transfer->sink.body(std::string_view(data, len));
        p->lastActivity = Clock::now();
        if (!more) {
            p->sinkStopped = true;
            return CURL_WRITEFUNC_ERROR;  // libcurl reads nothing more
        }
        return len;
    }
    std::string& body = p->result->body;
    const std::size_t room = p->transfer->maxBodyBytes - std::min(body.size(), p->transfer->maxBodyBytes);
    body.append(data, std::min(len, room));
    if (len > room) {
        p->tooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* p = static_cast<Progress*>(user);
    if (uploaded != p->lastUploaded) {
        p->lastUploaded = uploaded;
        p->lastActivity = Clock::now();
        // The request is still going out: its answer's time has not begun.
        if (p->awaitingAnswer) p->requestSent = p->lastActivity;
    }
    return 0;
}

// A request about to be sent again, after its first try went out on a kept
// connection that proved closed: allowed once, for a GET.
bool resendAllowed(const Progress& p) { return p.mayResend && p.resent == 0; }

// Called once a connection (and its TLS, and a proxy tunnel) stands, before
// each request of a redirect chain is sent: from here on silence is a stall.
int onConnected(void* user, char*, char*, int, int) {
    auto* p = static_cast<Progress*>(user);
    if (p->awaitingAnswer) {
        // The same request again (a redirect's follows an answer).
        if (!resendAllowed(*p)) {
            p->resendRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        ++p->resent;
    }
    p->awaitingAnswer = true;
    p->connected = true;
    p->headerDone = false;
    p->informational = false;
    p->headerBytes = 0;
    p->lastActivity = p->requestSent = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Every new connection's socket. A request that may not be sent again opens
// none for that (libcurl would connect first and ask onConnected after). The
// socket is not inherited by child processes: a kept connection stays this
// process's.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* p = static_cast<Progress*>(user);
    if (p->awaitingAnswer && !resendAllowed(*p)) {
        p->resendRefused = true;
        return CURL_SOCKET_BAD;
    }
    if (p->mayTakeSpare && p->spare == CURL_SOCKET_BAD) {
        p->spare = takeSpare(&address->addr);
        if (p->spare != CURL_SOCKET_BAD) return p->spare;
    }
    return static_cast<curl_socket_t>(platform::openSocket(address->family, address->socktype, address->protocol));
}

// A spare connection is connected already: libcurl must not connect it again.
int onSocketOptions(void* user, curl_socket_t socket, curlsocktype) {
    const auto* p = static_cast<const Progress*>(user);
    return socket == p->spare ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
}

TransferError classify(CURLcode code, const Progress& p) {
    if (p.tooLarge) return TransferError::BodyCut;
    if (p.sinkStopped) return TransferError::Cancelled;
    if (p.resendRefused || p.headersTooLarge) return TransferError::NoAnswer;
    switch (code) {
        case CURLE_OK:
            // libcurl ends a transfer whose connection closed inside the header
            // block as if the answer had come whole.
            return p.headerDone ? TransferError::None : TransferError::NoAnswer;
        case CURLE_URL_MALFORMAT: return p.connected ? TransferError::NoAnswer : TransferError::BadUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:  // a redirect to something other than http/https
        case CURLE_TOO_MANY_REDIRECTS: return p.connected ? TransferError::NoAnswer : TransferError::BadUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:  // only the connect time-out is set in libcurl
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SEND_ERROR:
        case CURLE_PROXY: return TransferError::NoConnection;
        default: return p.headerDone ? TransferError::BodyCut : TransferError::NoAnswer;
    }
}

// How the wait for a transfer ended: libcurl finished it (well or not), or
// we stopped it.
enum class Ending { byLibcurl, cancelled, stalled, headersLate };

std::string durationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

std::string bodyCutText(const Progress& p) {
    curl_off_t length = -1;
    curl_easy_getinfo(p.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::string text = "body cut at " + std::to_string(p.bodyBytes);
    if (length > 0 && static_cast<std::uint64_t>(length) > p.bodyBytes) text += " of " + std::to_string(length);
    return text + " bytes";
}

std::string connectFailureText(const Progress& p, const Transfer& t) {
    long osError = 0;
    curl_easy_getinfo(p.easy, CURLINFO_OS_ERRNO, &osError);
    switch (osError) {
        case ECONNREFUSED: return "connection refused";
        case ENETUNREACH: return "network unreachable";
        case EHOSTUNREACH: return "host unreachable";
        case ETIMEDOUT: return "timed out after " + durationText(t.connectTimeout);
        default: return "could not connect";
    }
}

// The chain was checked and found wanting: a certificate not trusted, with
// the reason OpenSSL gives. A chain that was good (or never judged: libcurl
// checks the host name first and leaves the verdict at "unspecified") names
// another host.
std::string certificateFailureText(const Progress& p) {
    long verdict = X509_V_OK;
    curl_easy_getinfo(p.easy, CURLINFO_SSL_VERIFYRESULT, &verdict);
    if (verdict == X509_V_OK || verdict == X509_V_ERR_UNSPECIFIED)
        return "certificate not trusted (it is for another host name)";
    return std::string("certificate not trusted (") + X509_verify_cert_error_string(verdict) + ")";
}

// Why a transfer that ended with error failed, in a person's words.
std::string failureText(TransferError error, CURLcode code, Ending ending, const Progress& p, const Transfer& t) {
    if (error == TransferError::None || error == TransferError::Cancelled) return {};
    const std::string waited = "timed out after " + durationText(t.stallTimeout);
    if (ending == Ending::stalled) return p.headerDone ? bodyCutText(p) + " (" + waited + ")" : waited;
    if (ending == Ending::headersLate) return waited + " waiting for the answer's headers";
    if (p.tooLarge) return "body larger than " + std::to_string(t.maxBodyBytes) + " bytes";
    if (p.resendRefused) return "connection closed before an answer";
    // libcurl refuses a header line past its own limit as if out of memory.
    if (p.headersTooLarge || (code == CURLE_OUT_OF_MEMORY && p.connected && !p.headerDone))
        return "answer's headers too large";
    if (code == CURLE_OK) return "connection closed before the answer's headers were complete";
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "name not resolved";
        case CURLE_COULDNT_RESOLVE_PROXY: return "proxy name not resolved";
        case CURLE_COULDNT_CONNECT: return connectFailureText(p, t);
        case CURLE_OPERATION_TIMEDOUT: return "timed out after " + durationText(t.connectTimeout);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return certificateFailureText(p);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE: return "TLS handshake failed";
        case CURLE_SEND_ERROR: return "connection lost while sending the request";
        case CURLE_GOT_NOTHING: return "connection closed without an answer";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Bytes without a status line (HTTP/0.9), which libcurl does not take.
            if (p.awaitingAnswer) return "not an HTTP answer";
            return p.connected ? "redirect to an address that is not http or https" : "not an http or https address";
        case CURLE_URL_MALFORMAT: return p.connected ? "redirect to a bad address" : "bad address";
        case CURLE_WEIRD_SERVER_REPLY: return "not an HTTP answer";
        case CURLE_PROXY: return "proxy refused the connection";
        default: break;
    }
    if (p.headerDone) return bodyCutText(p);
    if (p.connected) return "connection closed before an answer";
    std::string text = curl_easy_strerror(code);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// One transfer's libcurl objects and everything they point into. Built in
// place and never moved: the easy handle keeps pointers to the members.
struct Session {
    Session(const Transfer& t, TransferResult& r) {
        progress.transfer = &t;
        progress.result = &r;
        progress.lastActivity = progress.requestSent = Clock::now();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string url;
    std::string proxy;
    std::shared_ptr<const TrustStore> trust;
    std::shared_ptr<ConnectionShare> share;
    HeaderList headers, proxyHeaders;
    Progress progress;
    EasyHandle easy;  // declared last: cleaned up before what it points into
};

// Makes the easy handle and sets every option of the transfer on it. False
// when libcurl cannot make one.
bool setUp(Session& s, const Transfer& t, const std::string& url) {
    s.easy.reset(curl_easy_init());
    CURL* easy = s.easy.get();
    if (easy == nullptr) return false;
    s.progress.easy = easy;
    s.url = url;
    const bool secure = text::toLowerAscii(std::string_view(s.url).substr(0, 8)) == "https://";

    curl_easy_setopt(easy, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // HTTP/2 only where asked for, and only over TLS (ALPN): the header
    // lines go out as written over HTTP/1.1 alone.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     static_cast<long>(t.http2 && secure ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
    if (t.http2 && secure) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, t.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Also for http: a redirect may lead to https.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useTrustStore);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &s.trust);
    if (!tlsTakesOurStore()) {
        // The system's certificates, or with --ca-file that file's instead
        // (the TLS library reads one file: the last one given), without a
        // revocation check, which a private CA cannot answer.
        std::lock_guard lock(caMutex);
        if (!extraCaPaths.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, extraCaPaths.back().c_str());
            curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
        }
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(t.receiveBufferBytes));

    s.share = currentShare();
    if (s.share->handle() != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, s.share->handle());
    if (asksToClose(t.headerLines)) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    s.progress.mayResend = t.verb == "GET";
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &s.progress);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocketOptions);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &s.progress);
    s.progress.mayTakeSpare = t.takesSpare && !secure && t.proxy.empty();

    // An empty proxy string also keeps libcurl from taking one from the
    // environment: a direct request is direct.
    s.proxy = t.proxy.empty() ? std::string() : "http://" + t.proxy;
    curl_easy_setopt(easy, CURLOPT_PROXY, s.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!t.proxy.empty() && !t.proxyUser.empty() && !t.proxyPassword.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t.proxyUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t.proxyPassword.c_str());
    }
    if (!t.serverUser.empty() && !t.serverPassword.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, t.serverUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, t.serverPassword.c_str());
    }
    if (!t.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, t.userAgent.c_str());

    // Header lines. Through an https tunnel a Proxy-Authorization line goes to
    // the proxy (in the CONNECT) and never to the site.
    std::vector<std::string> sent;
    for (const std::string& line : t.headerLines) {
        const std::optional<std::string> curlLine = curlHeaderLine(line);
        if (!curlLine) continue;
        if (secure && !t.proxy.empty() && headerLineField(line, "Proxy-Authorization")) {
            appendLine(s.proxyHeaders, *curlLine);
            continue;
        }
        appendLine(s.headers, *curlLine);
        sent.push_back(line);
    }
    for (const char* own : {"Accept", "Expect", "Content-Type", "Proxy-Connection"}) {
        if (!hasHeader(sent, own)) appendLine(s.headers, std::string(own) + ":");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, s.headers.get());
    if (s.proxyHeaders) {
        curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
        curl_easy_setopt(easy, CURLOPT_PROXYHEADER, s.proxyHeaders.get());
    }

    // Verb and body. POST goes through libcurl's own POST so that a 301/302/303
    // turns into a GET as browsers do.
    const bool sendBody = t.verb == "POST" || t.verb == "PUT" || (!t.body.empty() && t.verb != "HEAD");
    if (t.verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sendBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.data());
        if (t.verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.verb.c_str());
    } else if (t.verb == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.verb.c_str());
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s.progress);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s.progress);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &s.progress);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &s.progress);
    return true;
}

std::atomic<std::uint64_t> connectionCount{0};

// Fills in the result of a transfer that has ended: how, its status and
// error, the sink's look at an answer without a body, why it failed. The
// easy handle is still in its multi handle.
void finish(Session& s, const Transfer& t, Ending ending, CURLcode code) {
    TransferResult& result = *s.progress.result;
    Progress& progress = s.progress;
    curl_easy_getinfo(s.easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(s.easy.get(), CURLINFO_NUM_CONNECTS, &result.connectionsOpened);
    if (result.connectionsOpened > 0)
        connectionCount.fetch_add(static_cast<std::uint64_t>(result.connectionsOpened), std::memory_order_relaxed);

    if (ending == Ending::cancelled) {
        result.error = TransferError::Cancelled;
    } else if (ending == Ending::stalled) {
        result.error = progress.headerDone ? TransferError::BodyCut : TransferError::NoAnswer;
    } else if (ending == Ending::headersLate) {
        result.error = TransferError::NoAnswer;
    } else {
        result.error = classify(code, progress);
    }
    // An answer whose body is empty, or never came, has not been shown to
    // the sink yet.
    if (t.sink.body && progress.headerDone && !progress.sinkAsked && result.error != TransferError::Cancelled) {
        if (!sinkTakesAnswer(progress) && result.error == TransferError::None) result.error = TransferError::Cancelled;
    }
    result.headersReceived = progress.headerDone && result.error != TransferError::NoConnection &&
                             result.error != TransferError::NoAnswer && result.error != TransferError::BadUrl;
    result.failure = failureText(result.error, code, ending, progress, t);
}

void reportIfFailed(const Transfer& t, const std::string& address, const TransferResult& result) {
    if (!t.reportFailure) return;
    std::string reason = requestFailureReason(result);
    if (!reason.empty()) {
        reportRequestFailure({address, std::move(reason)});
    } else if (result.error == TransferError::None) {
        reportRequestAnswered();
    }
}
}  // namespace

struct TransferGroup::Impl {
    // One transfer: its own copy of what to do, its result, and the libcurl
    // objects that point into both (so it never moves).
    struct Entry {
        std::size_t key = 0;
        Transfer transfer;
        TransferResult result;
        std::string address;
        std::unique_ptr<Session> session;
        bool attached = false;  // in the multi handle
    };

    // Declared first: cleaned up after every easy handle has left it.
    MultiHandle multi;
    std::vector<std::unique_ptr<Entry>> running;
    std::deque<Finished> finished;

    Impl() : multi(curl_multi_init()) {
        if (!multi) return;
        // Room for every connection the process keeps, so none is closed for
        // want of it (libcurl's default is four per transfer added).
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, 64L);
        curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        for (auto& e : running)
            if (e->attached) curl_multi_remove_handle(multi.get(), e->session->easy.get());
    }

    void hand(std::unique_ptr<Entry> e) {
        reportIfFailed(e->transfer, e->address, e->result);
        finished.push_back({e->key, std::move(e->address), std::move(e->result)});
    }

    // Takes running[i] out of the group as ended.
    void end(std::size_t i, Ending ending, CURLcode code) {
        std::unique_ptr<Entry> e = std::move(running[i]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        finish(*e->session, e->transfer, ending, code);
        curl_multi_remove_handle(multi.get(), e->session->easy.get());
        e->attached = false;
        e->session.reset();
        hand(std::move(e));
    }

    std::optional<std::size_t> indexOf(CURL* easy) const {
        for (std::size_t i = 0; i < running.size(); ++i)
            if (running[i]->session->easy.get() == easy) return i;
        return std::nullopt;
    }

    // One turn: asks each transfer whether to go on, lets libcurl move them,
    // takes out those that ended or went silent for too long. True when one
    // ended.
    bool turn() {
        const std::size_t before = finished.size();
        // Asked before anything more is read: a transfer abandoned while it
        // waited takes no further byte.
        for (std::size_t i = running.size(); i-- > 0;) {
            const Transfer& t = running[i]->transfer;
            if (t.cancelled && t.cancelled()) end(i, Ending::cancelled, CURLE_OK);
        }
        if (running.empty()) return finished.size() > before;
        int active = 0;
        const CURLMcode moved = curl_multi_perform(multi.get(), &active);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            if (const std::optional<std::size_t> i = indexOf(msg->easy_handle))
                end(*i, Ending::byLibcurl, msg->data.result);
        }
        // Nothing said why: a transfer libcurl gave up on without a word.
        if (moved != CURLM_OK || active == 0)
            while (!running.empty()) end(running.size() - 1, Ending::byLibcurl, CURLE_RECV_ERROR);
        // An answer of which nothing came has timed out; one whose header
        // block began but is not whole in time is late, however its lines
        // trickle in.
        const Clock::time_point now = Clock::now();
        for (std::size_t i = running.size(); i-- > 0;) {
            const Progress& p = running[i]->session->progress;
            const Transfer& t = running[i]->transfer;
            const bool silent = now - p.lastActivity > t.stallTimeout;
            const bool late = !p.headerDone && now - p.requestSent > t.stallTimeout;
            if (p.connected && (silent || late))
                end(i, late && !p.awaitingAnswer ? Ending::headersLate : Ending::stalled, CURLE_OK);
        }
        return finished.size() > before;
    }

    // Waits for the network a little; calls a transfer's pump when it has
    // one (the first one's: the transfers of a group share their thread),
    // and the time it took counts for no transfer's silence.
    void wait() {
        const std::function<void()>* pump = nullptr;
        for (const auto& e : running)
            if (pump == nullptr && e->transfer.pump) pump = &e->transfer.pump;
        curl_multi_poll(multi.get(), nullptr, 0, pump != nullptr ? 25 : 100, nullptr);
        if (pump == nullptr) return;
        const Clock::time_point before = Clock::now();
        // A copy: the pump may run a handler that ends this very transfer.
        const std::function<void()> call = *pump;
        call();
        const Clock::duration pumped = Clock::now() - before;
        for (const auto& e : running) {
            e->session->progress.lastActivity += pumped;
            e->session->progress.requestSent += pumped;
        }
    }
};

TransferGroup::TransferGroup() : impl_(std::make_unique<Impl>()) { initCurlOnce(); }

TransferGroup::~TransferGroup() = default;

void TransferGroup::start(std::size_t key, Transfer transfer) {
    auto e = std::make_unique<Impl::Entry>();
    e->key = key;
    e->transfer = std::move(transfer);
    const std::optional<std::string> url = prepareUrl(e->transfer.url);
    if (!url) {
        e->address = e->transfer.url;
        e->result.error = TransferError::BadUrl;
        e->result.failure = "not an http or https address";
        impl_->hand(std::move(e));
        return;
    }
    e->address = *url;
    e->session = std::make_unique<Session>(e->transfer, e->result);
    if (!impl_->multi || !setUp(*e->session, e->transfer, *url) ||
        curl_multi_add_handle(impl_->multi.get(), e->session->easy.get()) != CURLM_OK) {
        e->result.error = TransferError::NoConnection;
        e->result.failure = "could not start the request";
        e->session.reset();
        impl_->hand(std::move(e));
        return;
    }
    e->attached = true;
    impl_->running.push_back(std::move(e));
}

std::optional<TransferGroup::Finished> TransferGroup::next() {
    Impl& g = *impl_;
    while (g.finished.empty() && !g.running.empty()) {
        if (!g.turn()) g.wait();
    }
    if (g.finished.empty()) return std::nullopt;
    Finished f = std::move(g.finished.front());
    g.finished.pop_front();
    return f;
}

std::uint64_t connectionsOpened() { return connectionCount.load(std::memory_order_relaxed); }

bool addExtraCaFile(const std::string& path) {
    std::shared_ptr<ConnectionShare> retired;
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
        ERR_clear_error();
        return false;
    }
    std::vector<X509*> read;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) read.push_back(cert);
    BIO_free(bio);
    ERR_clear_error();  // the read that ends the loop leaves "no start line"
    if (read.empty()) return false;
    std::lock_guard lock(caMutex);
    extraCerts.certs.insert(extraCerts.certs.end(), read.begin(), read.end());
    extraCaPaths.push_back(path);
    trust.reset();  // the next transfer builds a store that holds them
    retired = retireShare();
    return true;
}

void clearExtraCaFiles() {
    std::shared_ptr<ConnectionShare> retired;
    std::lock_guard lock(caMutex);
    extraCerts.clear();
    extraCaPaths.clear();
    trust.reset();
    retired = retireShare();
}

SpareConnections::SpareConnections(const std::string& url, int n)
    : withdrawn_(std::make_shared<std::atomic<bool>>(false)) {
    const std::optional<std::string> prepared = prepareUrl(url);
    if (!prepared || n < 1 || text::toLowerAscii(std::string_view(*prepared).substr(0, 7)) != "http://") return;
    CURLU* parts = curl_url();
    if (parts == nullptr) return;
    std::string host, port;
    char* text = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, prepared->c_str(), 0) == CURLUE_OK) {
        if (curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) host = text;
        curl_free(text);
        text = nullptr;
        if (curl_url_get(parts, CURLUPART_PORT, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) port = text;
        curl_free(text);
    }
    curl_url_cleanup(parts);
    if (host.empty() || port.empty()) return;
    // "[::1]" is the address ::1.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Resolving a name may take a while: never on the caller's thread.
    std::thread(openSparesTo, std::move(host), std::move(port), n, withdrawn_).detach();
}

SpareConnections::~SpareConnections() {
    withdrawn_->store(true);
    std::lock_guard lock(spareMutex);
    dropDeadSpares();
}

void closeIdleConnections() {
    {
        std::lock_guard lock(spareMutex);
        for (const SpareConnection& c : spares()) platform::closeSocket(c.fd);
        spares().clear();
    }
    std::shared_ptr<ConnectionShare> retired;
    std::lock_guard lock(caMutex);
    retired = retireShare();
}

TransferResult perform(const Transfer& t) {
    TransferGroup one;
    one.start(0, t);
    return std::move(one.next()->result);
}

}  // namespace kestrune::http
