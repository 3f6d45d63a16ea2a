// What the benchmarks compare the program with: a bare libcurl GET or POST,
// one easy handle per request as the program's transport makes, trusting the
// system store plus the stand-in sites' CA. Header-only: every benchmark is
// one file.
#pragma once

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>

namespace kestrune::bench {

struct Fetch {
    std::string url, method, body;
};

inline std::size_t discardBody(char*, std::size_t size, std::size_t count, void* sink) {
    *static_cast<std::size_t*>(sink) += size * count;
    return size * count;
}

// The CA file's certificate, read once (set before the first fetch).
inline X509*& extraCa() {
    static X509* ca = nullptr;
    return ca;
}

inline void trustCaFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return;
    extraCa() = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
}

inline CURLcode addExtraCa(CURL*, void* sslContext, void*) {
    if (extraCa() != nullptr) X509_STORE_add_cert(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext)), extraCa());
    return CURLE_OK;
}

// The body's length.
inline std::size_t bareFetch(const Fetch& f) {
    std::size_t bytes = 0;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, f.url.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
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

}  // namespace kestrune::bench
