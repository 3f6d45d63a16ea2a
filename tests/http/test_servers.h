// Loopback servers for the HTTP tests.
//
// RawServer reads each request as raw bytes and answers with canned bytes:
// cpp-httplib keeps request headers in a sorted map, so only a plain socket
// shows the order and spelling of the lines on the wire. It also plays the
// servers that misbehave (never answer, stop midway). KeepAliveServer keeps
// connections open and counts them. TlsCertificates makes a CA and a server
// certificate for 127.0.0.1 for cpp-httplib's SSLServer.
#pragma once

#include "http/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "support/loopback_listener.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::http::testing {

using kestrune::testing::waitReadable;

struct Reply {
    std::string bytes;                   // written once the request is read
    std::chrono::milliseconds delay{0};  // silence before writing
    bool hold = false;                   // then keep the connection open, silent, until the server stops
    // Written after bytes, each pace after the one before, for as long as
    // the client reads (before a hold).
    std::vector<std::string> pieces = {};
    std::chrono::milliseconds pace{0};
};

// "HTTP/1.1 <status>" with the given header lines, Content-Length and
// "Connection: close", then the body.
inline std::string httpResponse(const std::string& status, const std::vector<std::string>& headers,
                                const std::string& body) {
    std::string out = "HTTP/1.1 " + status + "\r\n";
    for (const std::string& h : headers) out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

// The request's lines up to the empty line: [0] is the request line.
inline std::vector<std::string> requestLines(const std::string& raw) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t end = raw.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        lines.push_back(raw.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The header lines without the request line, Host and Content-Length (which
// libcurl adds by necessity).
inline std::vector<std::string> ownHeaderLines(const std::string& raw) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = requestLines(raw);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].starts_with("Host: ") || lines[i].starts_with("Content-Length: ")) continue;
        out.push_back(lines[i]);
    }
    return out;
}

inline std::string requestBody(const std::string& raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

class RawServer {
public:
    using Answer = std::function<Reply(const std::string& request)>;

    explicit RawServer(Answer answer) : answer_(std::move(answer)) {
        port_ = listener_.port();
        thread_ = std::thread([this] { run(); });
    }
    // A server that answers every request with the same bytes.
    explicit RawServer(std::string reply) : RawServer([reply](const std::string&) { return Reply{reply}; }) {}

    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    ~RawServer() {
        stop_ = true;
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string lastRequest() const {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? std::string() : requests_.back();
    }

private:
    void run() {
        std::vector<std::thread> serving;
        listener_.acceptUntil(stop_, 50, [&](int c) {
            // Each connection on a thread of its own: one that sends nothing
            // yet (a client's spare connection) holds up no other.
            serving.emplace_back([this, c] {
                serve(c);
                ::close(c);
            });
        });
        for (std::thread& t : serving) t.join();
    }

    void serve(int c) {
        std::string raw;
        std::size_t need = std::string::npos;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            if (need != std::string::npos && raw.size() >= need) break;
            if (!waitReadable(c, 50)) continue;
            char buf[4096];
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) return;  // the client gave up before a whole request
            raw.append(buf, static_cast<std::size_t>(n));
            const std::size_t end = raw.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                std::size_t length = 0;
                for (const std::string& line : requestLines(raw)) {
                    if (line.size() > 16 && strncasecmp(line.c_str(), "Content-Length: ", 16) == 0) {
                        length = std::stoul(line.substr(16));
                    }
                }
                need = end + 4 + length;
            }
        }
        if (raw.empty()) return;  // nothing asked (a spare connection never used)
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(raw);
        }
        // One answer at a time: the tests' answers keep state of their own.
        const Reply reply = [&] {
            std::lock_guard lock(answerMutex_);
            return answer_(raw);
        }();
        const auto writeAt = std::chrono::steady_clock::now() + reply.delay;
        while (!stop_ && std::chrono::steady_clock::now() < writeAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!sendAll(c, reply.bytes)) return;
        for (const std::string& piece : reply.pieces) {
            const auto at = std::chrono::steady_clock::now() + reply.pace;
            while (!stop_ && std::chrono::steady_clock::now() < at)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (stop_ || !sendAll(c, piece)) return;
        }
        while (reply.hold && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // False when the client hung up.
    static bool sendAll(int c, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(c, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    Answer answer_;
    kestrune::testing::LoopbackListener listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::mutex answerMutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// "HTTP/1.1 <status>" with the given header lines and Content-Length, then
// the body; the connection stays open.
inline std::string keptResponse(const std::string& status, const std::vector<std::string>& headers,
                                const std::string& body) {
    std::string out = "HTTP/1.1 " + status + "\r\n";
    for (const std::string& h : headers) out += h + "\r\n";
    return out + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A loopback port nothing listens on (bound, then released).
inline int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A CA and a server certificate signed by it (EC P-256), for 127.0.0.1
// unless another subject alternative name is given ("DNS:elsewhere.test").
class TlsCertificates {
public:
    explicit TlsCertificates(const std::string& name, const std::string& serverName = "IP:127.0.0.1") {
        caKey_ = EVP_EC_gen("P-256");
        ca_ = makeCertificate(name + " CA", caKey_, nullptr, caKey_, true, "");
        serverKey_ = EVP_EC_gen("P-256");
        server_ = makeCertificate("127.0.0.1", serverKey_, ca_, caKey_, false, serverName);
    }
    TlsCertificates(const TlsCertificates&) = delete;
    TlsCertificates& operator=(const TlsCertificates&) = delete;
    ~TlsCertificates() {
        X509_free(server_);
        X509_free(ca_);
        EVP_PKEY_free(serverKey_);
        EVP_PKEY_free(caKey_);
        for (const std::string* file : {&caFile_, &certFile_, &keyFile_})
            if (!file->empty()) std::remove(file->c_str());
    }
    X509* serverCertificate() const { return server_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

    // The CA certificate as a PEM file (made once, removed with this object).
    const std::string& caFile() {
        if (caFile_.empty()) {
            char path[] = "/tmp/kestrune-http-ca-XXXXXX";
            const int fd = ::mkstemp(path);
            FILE* f = ::fdopen(fd, "w");
            PEM_write_X509(f, ca_);
            std::fclose(f);
            caFile_ = path;
        }
        return caFile_;
    }

    // The server certificate and its key as PEM files, for a server of
    // another program (made once, removed with this object).
    const std::string& certFile() {
        if (certFile_.empty()) certFile_ = writePem("cert", [this](FILE* f) { PEM_write_X509(f, server_); });
        return certFile_;
    }
    const std::string& keyFile() {
        if (keyFile_.empty())
            keyFile_ = writePem(
                "key", [this](FILE* f) { PEM_write_PrivateKey(f, serverKey_, nullptr, nullptr, 0, nullptr, nullptr); });
        return keyFile_;
    }

private:
    template <class Write>
    static std::string writePem(const std::string& what, Write write) {
        std::string path = "/tmp/kestrune-http-" + what + "-XXXXXX";
        const int fd = ::mkstemp(path.data());
        FILE* f = ::fdopen(fd, "w");
        write(f);
        std::fclose(f);
        return path;
    }

    static X509* makeCertificate(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                                 const std::string& altName) {
        static long serial = 1;
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                   0);
        X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
        const auto add = [&](int nid, const char* value) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        };
        if (ca) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
            add(NID_subject_key_identifier, "hash");
        } else {
            add(NID_basic_constraints, "CA:FALSE");
            add(NID_subject_alt_name, altName.c_str());
            add(NID_ext_key_usage, "serverAuth");
            add(NID_authority_key_identifier, "keyid");
        }
        X509_sign(x, issuerKey, EVP_sha256());
        return x;
    }

    EVP_PKEY* caKey_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* ca_ = nullptr;
    X509* server_ = nullptr;
    std::string caFile_, certFile_, keyFile_;
};

// A server that keeps each connection open for as many requests as come on
// it, each connection served on a thread of its own, over TLS when given
// certificates. It counts the connections it accepted (TLS ones whose
// handshake failed too) and notes which of them the client closed; the
// handler is told on which connection a request came and its place there.
class KeepAliveServer {
public:
    struct Request {
        int connection = 0;  // 0 for the first connection accepted, and so on
        int index = 0;       // 0 for the first request on its connection
        std::string raw;
    };
    struct Answer {
        std::string bytes;                   // written once the request is read
        bool close = false;                  // then the connection is closed
        std::chrono::milliseconds delay{0};  // silence before writing
    };
    using Handler = std::function<Answer(const Request&)>;

    explicit KeepAliveServer(Handler handler, const TlsCertificates* tls = nullptr) : handler_(std::move(handler)) {
        if (tls != nullptr) {
            // OpenSSL writes to a socket the client closed without MSG_NOSIGNAL.
            std::signal(SIGPIPE, SIG_IGN);
            tls_ = SSL_CTX_new(TLS_server_method());
            // Its extension data is worked out now, not by two handshakes at once.
            X509_check_purpose(tls->serverCertificate(), -1, 0);
            SSL_CTX_use_certificate(tls_, tls->serverCertificate());
            SSL_CTX_use_PrivateKey(tls_, tls->serverKey());
        }
        port_ = listener_.port();
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    KeepAliveServer(const KeepAliveServer&) = delete;
    KeepAliveServer& operator=(const KeepAliveServer&) = delete;
    ~KeepAliveServer() {
        stop_ = true;
        acceptor_.join();
        std::vector<std::thread> serving;
        {
            std::lock_guard lock(mutex_);
            serving.swap(serving_);
        }
        for (std::thread& t : serving) t.join();
        if (tls_ != nullptr) SSL_CTX_free(tls_);
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return (tls_ != nullptr ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + path;
    }
    int connections() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(closedByClient_.size());
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits up to two seconds for the client to close the connection.
    bool clientCloses(int connection) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (connection < static_cast<int>(closedByClient_.size()) && closedByClient_[connection]) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    void acceptLoop() {
        listener_.acceptUntil(stop_, 20, [this](int c) {
            std::lock_guard lock(mutex_);
            const int id = static_cast<int>(closedByClient_.size());
            closedByClient_.push_back(false);
            serving_.emplace_back([this, c, id] {
                SSL* ssl = nullptr;
                if (tls_ != nullptr) {
                    ssl = SSL_new(tls_);
                    SSL_set_fd(ssl, c);
                    if (SSL_accept(ssl) != 1) {
                        SSL_free(ssl);
                        ::close(c);
                        return;
                    }
                }
                serve(c, ssl, id);
                if (ssl != nullptr) {
                    SSL_shutdown(ssl);
                    SSL_free(ssl);
                }
                ::close(c);
            });
        });
    }

    void serve(int c, SSL* ssl, int id) {
        std::string pending;
        for (int index = 0; !stop_; ++index) {
            // One whole request: the header block and Content-Length bytes.
            std::size_t need = std::string::npos;
            while (!stop_ && (need == std::string::npos || pending.size() < need)) {
                if (need == std::string::npos) {
                    const std::size_t end = pending.find("\r\n\r\n");
                    if (end != std::string::npos) {
                        std::size_t length = 0;
                        for (const std::string& line : requestLines(pending)) {
                            if (line.size() > 16 && strncasecmp(line.c_str(), "Content-Length: ", 16) == 0)
                                length = std::stoul(line.substr(16));
                        }
                        need = end + 4 + length;
                        continue;
                    }
                }
                if ((ssl == nullptr || SSL_pending(ssl) == 0) && !waitReadable(c, 20)) continue;
                char buf[4096];
                const ssize_t n = ssl != nullptr ? SSL_read(ssl, buf, sizeof buf) : ::read(c, buf, sizeof buf);
                if (n <= 0) {
                    std::lock_guard lock(mutex_);
                    closedByClient_[id] = true;
                    return;
                }
                pending.append(buf, static_cast<std::size_t>(n));
            }
            if (stop_) return;
            Request request{id, index, pending.substr(0, need)};
            pending.erase(0, need);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const Answer answer = handler_(request);
            const auto writeAt = std::chrono::steady_clock::now() + answer.delay;
            while (!stop_ && std::chrono::steady_clock::now() < writeAt)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::size_t done = 0;
            while (done < answer.bytes.size()) {
                const char* from = answer.bytes.data() + done;
                const std::size_t size = answer.bytes.size() - done;
                const ssize_t n =
                    ssl != nullptr ? SSL_write(ssl, from, static_cast<int>(size)) : ::send(c, from, size, MSG_NOSIGNAL);
                if (n <= 0) return;
                done += static_cast<std::size_t>(n);
            }
            if (answer.close) return;
        }
    }

    Handler handler_;
    SSL_CTX* tls_ = nullptr;
    kestrune::testing::LoopbackListener listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<bool> closedByClient_;  // one for each connection accepted
    std::vector<Request> requests_;
    std::vector<std::thread> serving_;
    std::thread acceptor_;
};

// A cpp-httplib server (plain or TLS) listening on a loopback port of its own
// for as long as this object lives.
template <class Server>
class Running {
public:
    template <class... Args>
    explicit Running(Args&&... args) : server(std::forward<Args>(args)...) {}
    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    // cpp-httplib's stop() waits for the connections it keeps open to time
    // out: the ones the transport keeps are closed first.
    ~Running() {
        closeIdleConnections();
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& scheme, const std::string& path = "/") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    Server server;

private:
    int port_ = 0;
    std::thread thread_;
};

}  // namespace kestrune::http::testing
