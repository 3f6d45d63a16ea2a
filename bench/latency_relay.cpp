// latency_relay: puts a distance between a client and servers on loopback.
//
//   latency_relay [--one-way-ms MS] --stand-in
//   latency_relay [--one-way-ms MS] NAME=URL...
//
// In front of every server (an http or https root on 127.0.0.1) it listens on
// a loopback port of its own and passes the bytes of each connection through
// in both directions, every chunk held back by the one-way time (50 ms by
// default: a 100 ms round trip). The TCP handshake with the relay itself takes
// no time, so the first byte a connection sends toward the server waits one
// more round trip, as the handshake would have made it wait. TLS goes through
// untouched: the server's certificate is for 127.0.0.1, as the relay is.
//
// --stand-in starts the stand-in sites in this process and relays each of
// them; the requests they answer are counted too.
//
// It prints one NAME=URL line per server (the relay's root; with --stand-in
// also "direct NAME=URL", the stand-in's own root, and ca-file=PATH), then
// "ready". On stdin it takes:
//   add NAME=URL  relays one more server (a front end started meanwhile in
//            front of a stand-in site); answers its NAME=URL line
//   counts   one line per server: "NAME accepted=N requests=M" (M is "-"
//            without --stand-in, 0 for a server added), then "end"
//   reset    sets the counts to zero, answers "ok"
//   quit     (or the end of stdin) stops
#include "sites/stand_in_sites.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stopping{false};

struct Target {
    std::string name;
    std::string scheme;  // "http" or "https"
    int port = 0;        // the server's
    int listenFd = -1;
    int relayPort = 0;
    std::atomic<long> accepted{0};
    std::size_t requestsBefore = 0;  // the stand-in sites' log size at the last reset
};

// "http://127.0.0.1:PORT" (a trailing "/" allowed); false for anything else.
bool parseRoot(const std::string& url, Target& t) {
    const std::size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    t.scheme = url.substr(0, sep);
    if (t.scheme != "http" && t.scheme != "https") return false;
    std::string rest = url.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const std::string host = "127.0.0.1:";
    if (rest.compare(0, host.size(), host) != 0) return false;
    char* end = nullptr;
    const long port = std::strtol(rest.c_str() + host.size(), &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) return false;
    t.port = static_cast<int>(port);
    return true;
}

int listenLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One direction of a connection: what was read and when it may go on.
struct Direction {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the end of the stream (passed on as a half close)
    };
    int from = -1, to = -1;
    std::deque<Chunk> queue;
    bool readDone = false;
    bool writeDone = false;
    Clock::time_point notBefore;  // the earliest the next chunk may go on
};

// Passes one accepted connection through until both directions have ended.
void relayConnection(int client, int serverPort, std::chrono::microseconds oneWay) {
    const int server = connectLoopback(serverPort);
    if (server < 0) {
        ::close(client);
        return;
    }
    for (const int fd : {client, server}) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    const Clock::time_point accepted = Clock::now();
    Direction dirs[2];
    dirs[0].from = client;
    dirs[0].to = server;
    dirs[0].notBefore = accepted + 3 * oneWay;  // the handshake's round trip, then the way there
    dirs[1].from = server;
    dirs[1].to = client;
    dirs[1].notBefore = accepted;
    std::vector<char> buffer(1 << 16);
    bool broken = false;
    while (!stopping && !broken && !(dirs[0].writeDone && dirs[1].writeDone)) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = now + std::chrono::milliseconds(50);
        for (Direction& d : dirs) {
            while (!d.queue.empty() && d.queue.front().due <= now) {
                const Direction::Chunk& c = d.queue.front();
                if (c.bytes.empty()) {
                    ::shutdown(d.to, SHUT_WR);
                    d.writeDone = true;
                } else if (!sendAll(d.to, c.bytes)) {
                    broken = true;
                }
                d.queue.pop_front();
            }
            if (!d.queue.empty() && d.queue.front().due < wake) wake = d.queue.front().due;
        }
        if (broken) break;
        pollfd fds[2];
        Direction* polled[2];
        nfds_t n = 0;
        for (Direction& d : dirs) {
            if (d.readDone) continue;
            fds[n] = pollfd{d.from, POLLIN, 0};
            polled[n++] = &d;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now());
        timespec ts{};
        if (wait.count() > 0) {
            ts.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
            ts.tv_nsec = static_cast<long>(wait.count() % 1000000000);
        }
        if (::ppoll(fds, n, &ts, nullptr) <= 0) continue;
        const Clock::time_point arrived = Clock::now();
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            Direction& d = *polled[i];
            const ssize_t got = ::read(d.from, buffer.data(), buffer.size());
            Direction::Chunk chunk;
            chunk.due = std::max(arrived + oneWay, d.notBefore);
            d.notBefore = chunk.due;
            if (got > 0) {
                chunk.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
            } else {
                d.readDone = true;  // closed or reset: the other side sees the end, just as late
            }
            d.queue.push_back(std::move(chunk));
        }
    }
    ::close(client);
    ::close(server);
}

class Relay {
public:
    explicit Relay(std::chrono::microseconds oneWay) : oneWay_(oneWay) {}
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    bool add(const std::string& name, const std::string& url) {
        auto t = std::make_unique<Target>();
        t->name = name;
        if (!parseRoot(url, *t)) return false;
        t->listenFd = listenLoopback(&t->relayPort);
        if (t->listenFd < 0) return false;
        targets_.push_back(std::move(t));
        return true;
    }

    void start() {
        for (auto& t : targets_) threads_.emplace_back([this, target = t.get()] { acceptLoop(*target); });
    }

    // A server relayed from now on (after start()).
    bool addStarted(const std::string& name, const std::string& url) {
        if (!add(name, url)) return false;
        threads_.emplace_back([this, target = targets_.back().get()] { acceptLoop(*target); });
        return true;
    }

    void stop() {
        stopping = true;
        for (std::thread& th : threads_) th.join();
        threads_.clear();
        std::lock_guard lock(mutex_);
        for (std::thread& th : connections_) th.join();
        connections_.clear();
        for (auto& t : targets_) ::close(t->listenFd);
    }

    const std::vector<std::unique_ptr<Target>>& targets() const { return targets_; }

private:
    void acceptLoop(Target& t) {
        while (!stopping) {
            pollfd p{t.listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(t.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++t.accepted;
            std::lock_guard lock(mutex_);
            connections_.emplace_back(relayConnection, client, t.port, oneWay_);
        }
    }

    std::chrono::microseconds oneWay_;
    std::vector<std::unique_ptr<Target>> targets_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;  // guarded by mutex_; joined at the end
};

int usage(const char* reason) {
    std::fprintf(stderr,
                 "latency_relay: %s\n"
                 "usage: latency_relay [--one-way-ms MS] --stand-in\n"
                 "       latency_relay [--one-way-ms MS] NAME=URL...\n",
                 reason);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using kestrune::sites::StandInSites;
    long oneWayMs = 50;
    bool standIn = false;
    std::vector<std::pair<std::string, std::string>> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--one-way-ms" && i + 1 < argc) {
            char* end = nullptr;
            oneWayMs = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || oneWayMs < 0 || oneWayMs > 10000) return usage("bad one-way time");
        } else if (arg == "--stand-in") {
            standIn = true;
        } else if (const std::size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
            roots.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        } else {
            return usage(("unknown argument: " + arg).c_str());
        }
    }
    if (standIn == !roots.empty()) return usage("give --stand-in or NAME=URL roots");
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<StandInSites> sites;
    if (standIn) {
        std::string error;
        sites = StandInSites::start({}, &error);
        if (!sites) {
            std::fprintf(stderr, "latency_relay: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& name : StandInSites::names()) roots.emplace_back(name, sites->root(name));
    }

    Relay relay{std::chrono::milliseconds(oneWayMs)};
    for (const auto& [name, url] : roots)
        if (!relay.add(name, url)) return usage(("cannot relay " + name + "=" + url).c_str());
    relay.start();
    const auto printRoot = [](const Target& t) {
        std::cout << t.name << '=' << t.scheme << "://127.0.0.1:" << t.relayPort << std::endl;
    };
    for (const auto& t : relay.targets()) printRoot(*t);
    if (sites) {
        for (const std::string& name : StandInSites::names())
            std::cout << "direct " << name << '=' << sites->root(name) << '\n';
        std::cout << "ca-file=" << sites->caFile() << '\n';
    }
    std::cout << "ready" << std::endl;

    const auto requestsOf = [&](const std::string& name) -> std::size_t {
        std::size_t n = 0;
        for (const auto& entry : sites->requestLog()) n += entry.site == name;
        return n;
    };
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "counts") {
            for (const auto& t : relay.targets()) {
                std::cout << t->name << " accepted=" << t->accepted.load() << " requests=";
                if (sites)
                    std::cout << requestsOf(t->name) - t->requestsBefore;
                else
                    std::cout << '-';
                std::cout << '\n';
            }
            std::cout << "end" << std::endl;
        } else if (command == "reset") {
            for (const auto& t : relay.targets()) {
                t->accepted = 0;
                if (sites) t->requestsBefore = requestsOf(t->name);
            }
            std::cout << "ok" << std::endl;
        } else if (command.starts_with("add ") && command.find('=') != std::string::npos) {
            const std::string root = command.substr(4);
            const std::size_t eq = root.find('=');
            if (relay.addStarted(root.substr(0, eq), root.substr(eq + 1))) {
                relay.targets().back()->requestsBefore = sites ? requestsOf(relay.targets().back()->name) : 0;
                printRoot(*relay.targets().back());
            } else {
                std::cout << "cannot relay " << root << std::endl;
            }
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::cout << "unknown command: " << command << std::endl;
        }
    }
    relay.stop();
    if (sites) sites->stop();
    return 0;
}
