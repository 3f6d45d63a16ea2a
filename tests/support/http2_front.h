// A real HTTP/2 front end on loopback for the tests: nghttpx (Debian's
// nghttp2-proxy, which scripts/setup installs) speaking TLS with ALPN h2 and
// http/1.1 to the client, and HTTP/1.1 to one backend of the test's own. It
// runs as a child of the test process and is stopped, by its own process id,
// when the object goes. Without nghttpx a test skips, saying why; an
// nghttpx that does not serve is a failure.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrune::testing {

class Http2Front {
public:
    // certFile and keyFile: PEM, the certificate naming 127.0.0.1.
    Http2Front(const std::string& certFile, const std::string& keyFile, int backendPort) {
        const std::string program = find();
        if (program.empty()) {
            failure_ = "nghttpx is not installed (Debian package nghttp2-proxy; scripts/setup installs it)";
            return;
        }
        installed_ = true;
        port_ = freePort();
        char dir[] = "/tmp/kestrune-nghttpx-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            failure_ = "no temporary folder";
            return;
        }
        dir_ = dir;
        const std::vector<std::string> args = {program,
                                               "--conf=/dev/null",
                                               "--single-process",
                                               "--workers=1",
                                               "--no-ocsp",
                                               "--no-via",
                                               "--frontend=127.0.0.1," + std::to_string(port_),
                                               "--backend=127.0.0.1," + std::to_string(backendPort),
                                               "--errorlog-file=" + dir_ + "/error.log",
                                               keyFile,
                                               certFile};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Its words before it reads the options go nowhere; the rest to the log.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) {
            pid_ = -1;
            failure_ = "nghttpx did not start";
            return;
        }
        // Ready once it takes a connection.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = "nghttpx ended at once: " + errorLog();
                return;
            }
            if (accepts(port_)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        failure_ = "nghttpx did not listen within 10 s: " + errorLog();
    }
    ~Http2Front() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    Http2Front(const Http2Front&) = delete;
    Http2Front& operator=(const Http2Front&) = delete;

    // False when there is no nghttpx to run (a test skips then).
    bool installed() const { return installed_; }
    // Empty once it serves; else why not.
    const std::string& failure() const { return failure_; }
    std::string root() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    static std::string find() {
        std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        path += ":/usr/sbin:/sbin";  // Debian puts it in sbin, outside a user's PATH
        std::stringstream dirs(path);
        for (std::string d; std::getline(dirs, d, ':');)
            if (!d.empty() && ::access((d + "/nghttpx").c_str(), X_OK) == 0) return d + "/nghttpx";
        return {};
    }
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    static bool accepts(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }
    std::string errorLog() const {
        std::ifstream in(dir_ + "/error.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool installed_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_;
    std::string failure_;
};

}  // namespace kestrune::testing
