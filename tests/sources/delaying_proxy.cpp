/*
 * Forwards every GET and POST it receives on a free loopback port to one site, over plain HTTP or
 * over TLS checked against a given CA file, holding each answer back for as many milliseconds as
 * the current delay function gives for its target. It also records the most requests it has had in
 * progress at once. The constructor splits the site address, registers one handler for both
 * methods, binds and starts a serving thread, and returns only once the server is running. The
 * destructor stops the server and then joins that thread.
 */
#include "sources/delaying_proxy.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrune::testing {

struct DelayingProxy::Impl {
    std::string host;
    int port = 0;
    bool secure = false;
    std::string caFile;
    httplib::Server server;
    std::thread serving;
    int proxyPort = 0;
    std::mutex mutex;
    std::function<int(const std::string&)> delay;
    // Raised on entry to pass and lowered by Closing's destructor, so it counts requests still
    // waiting or still fetching.
    int open = 0;      // guarded by mutex
    int mostOpen = 0;  // guarded by mutex

    // Holds the answer back as asked, then passes the request on.
    void pass(const httplib::Request& request, httplib::Response& response) {
        int wait = 0;
        {
            std::lock_guard lock(mutex);
            if (delay) wait = delay(request.target);
            mostOpen = std::max(mostOpen, ++open);
        }
        // The destructor runs on every way out of pass, including the 502 return and an exception
        // from the client, so open never drifts upward.
        struct Closing {
            Impl& impl;
            ~Closing() {
                std::lock_guard lock(impl.mutex);
                --impl.open;
            }
        } closing{*this};
        // The sleep is outside the lock so held-back requests overlap: with 300 ms for "/a" and 0
        // for "/b", a later "/b" is answered before "/a".
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        // A fresh client per request, so no connection is shared between concurrent requests.
        std::unique_ptr<httplib::ClientImpl> client;
        if (secure) {
            auto tls = std::make_unique<httplib::SSLClient>(host, port);
            tls->set_ca_cert_path(caFile.c_str());
            client = std::move(tls);
        } else {
            client = std::make_unique<httplib::ClientImpl>(host, port);
        }
        // Only the Host the caller sent is forwarded (the proxy's address, not the site's); all
        // other request headers are dropped.
        const httplib::Headers headers = {{"Host", request.get_header_value("Host")}};
        const auto answer = request.method == "POST" ? client->Post(request.target, headers, request.body,
                                                                    request.get_header_value("Content-Type"))
                                                     : client->Get(request.target, headers);
        // No answer at all (refused connection, TLS failure) becomes a bare 502 with no body.
        if (!answer) {
            response.status = 502;
            return;
        }
        response.status = answer->status;
        // Only status, body and Content-Type are copied back; other response headers are not.
        response.set_content(answer->body, answer->get_header_value("Content-Type"));
    }
};

DelayingProxy::DelayingProxy(const std::string& site, const std::string& caFile) : impl_(std::make_unique<Impl>()) {
    impl_->secure = site.starts_with("https://");
    impl_->caFile = caFile;
    const std::string hostPort = site.substr(site.find("//") + 2);
    impl_->host = hostPort.substr(0, hostPort.find(':'));
    impl_->port = std::stoi(hostPort.substr(hostPort.find(':') + 1));
    // The handlers capture this, so the server must stop before impl_ goes away; ".*" routes every
    // path.
    impl_->server.Get(".*", [this](const httplib::Request& q, httplib::Response& a) { impl_->pass(q, a); });
    impl_->server.Post(".*", [this](const httplib::Request& q, httplib::Response& a) { impl_->pass(q, a); });
    impl_->proxyPort = impl_->server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, hence its own thread; the wait below keeps a first request from
    // arriving before the server accepts.
    impl_->serving = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop must come first: join would otherwise wait forever on the blocking listen.
DelayingProxy::~DelayingProxy() {
    impl_->server.stop();
    impl_->serving.join();
}

std::string DelayingProxy::root() const { return "http://127.0.0.1:" + std::to_string(impl_->proxyPort); }

int DelayingProxy::port() const { return impl_->proxyPort; }

int DelayingProxy::mostOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->mostOpen;
}

void DelayingProxy::setDelay(std::function<int(const std::string& target)> delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = std::move(delay);
}

}  // namespace kestrune::testing
