// A plain HTTP stand-in in front of a stand-in site that holds chosen answers
// back, so a test can make an older request finish after a newer one, and
// counts the requests open at once. Requests (GET and POST) are passed on
// with their own Host header, so the pages' links point back at the proxy.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestrune::testing {

class DelayingProxy {
public:
    // site: "http://127.0.0.1:PORT", or https with the CA file that signed
    // its certificate.
    explicit DelayingProxy(const std::string& site, const std::string& caFile = {});
    ~DelayingProxy();
    DelayingProxy(const DelayingProxy&) = delete;
    DelayingProxy& operator=(const DelayingProxy&) = delete;

    // "http://127.0.0.1:PORT" of the proxy.
    std::string root() const;
    int port() const;
    // How many milliseconds to hold the answer to a request target back.
    void setDelay(std::function<int(const std::string& target)> delay);
    // The most requests that were open at once.
    int mostOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::testing
