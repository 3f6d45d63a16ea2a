// Driver for bench/download_vs_curl.sh: a loopback file server, and the
// Downloader fetching one address into one file.
//
//   download_bench serve FILE            serves FILE on 127.0.0.1 (GET, with
//                                        "bytes=N-" ranges), prints the port
//   download_bench get URL PATH          downloads URL into PATH; prints the
//                                        seconds taken and the peak resident
//                                        memory in KiB
//   download_bench stop URL PATH MS      starts the download, calls stop()
//                                        from the progress routine after MS
//                                        ms, prints how long start() took to
//                                        return after the stop, in ms
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "download/downloader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes the whole string, looping because send may take only part of it. It gives up silently
// once the peer has closed or an error occurs, and MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE.
void sendAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// One request per connection, answered from the file with sendfile.
void serveConnection(int client, const std::string& file) {
    std::string request;
    char buf[4096];
    // Only the headers are read: up to the blank line that ends them, or until 64 KiB have
    // arrived. If the limit is reached first, the request is answered from whatever was read.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::read(client, buf, sizeof buf);
        // The client closed or failed before its headers were complete, so it gets no answer at
        // all.
        if (n <= 0) {
            ::close(client);
            return;
        }
        request.append(buf, static_cast<std::size_t>(n));
    }
    // The file is opened and measured again for each connection, so every request sees the file's
    // current size.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A file that cannot be opened or measured is answered with 404 and an empty body.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(client);
        if (fd >= 0) ::close(fd);
        return;
    }
    const long long size = st.st_size;
    long long first = 0;
    bool ranged = false;
    // Walks the start of each header line after a CRLF, so the request line itself is never taken
    // as a header. The name is compared without regard to case, and pos + 8 skips the CRLF and
    // "range:".
    for (std::size_t pos = request.find("\r\n"); pos != std::string::npos; pos = request.find("\r\n", pos + 2)) {
        if (strncasecmp(request.c_str() + pos + 2, "range:", 6) != 0) continue;
        const char* value = request.c_str() + pos + 8;
        while (*value == ' ') ++value;
        // Only "bytes=" followed by a digit counts. atoll reads the leading digits, so
        // "bytes=100-200" still serves from byte 100 to the end. A later Range line replaces an
        // earlier one.
        if (std::strncmp(value, "bytes=", 6) == 0 && value[6] >= '0' && value[6] <= '9') {
            first = std::atoll(value + 6);
            ranged = true;
        }
    }
    std::string head;
    if (ranged && first >= size) {
        head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(client, head);
    } else {
        if (ranged) {
            // With a 1000-byte file and "bytes=400-", this gives "bytes 400-999/1000" and a
            // Content-Length of 600.
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                   std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
        } else {
            head = "HTTP/1.1 200 OK\r\n";
        }
        // Without a range, first stays 0, so the length is the whole file.
        head += "Content-Length: " + std::to_string(size - first) + "\r\nConnection: close\r\n\r\n";
        sendAll(client, head);
        off_t offset = first;
        // sendfile moves offset forward itself. The loop ends when the file is sent, or early when
        // the client is gone or an error occurs.
        while (offset < size) {
            const ssize_t n = ::sendfile(client, fd, &offset, static_cast<std::size_t>(size - offset));
            if (n <= 0) break;
        }
    }
    ::close(fd);
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

// Binds port 0 on loopback so the kernel picks a free port, then prints that port. After that it
// accepts forever with one detached thread per connection, and returns only when bind or listen
// fails.
int serve(const std::string& file) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that stops early closes its end
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0) {
        std::perror("download_bench serve");
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%d\n", ntohs(addr.sin_port));
    // Flushed at once so a script reading the pipe learns the port before any request.
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::thread(serveConnection, client, file).detach();
    }
}

// On Linux, ru_maxrss is the peak resident set size in kilobytes.
long peakKib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int get(const std::string& url, std::string path) {
    kestrune::download::Downloader d;
    // The timing includes prepare as well as the transfer.
    const Clock::time_point began = Clock::now();
    if (!d.prepare(url, path, true)) {
        std::fprintf(stderr, "download_bench: cannot prepare %s\n", path.c_str());
        return 1;
    }
    // What the window's progress routine reads after every piece.
    long long percentSum = 0;
    const bool done = d.start([&] { percentSum += d.percentDone(); }, [] {});
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (!done) {
        std::fprintf(stderr, "download_bench: transfer failed after %lld bytes\n",
                     static_cast<long long>(d.bytesReceived()));
        return 1;
    }
    std::printf("%.4f %ld\n", seconds, peakKib());
    // The summed percentages keep the progress reads from being dropped. The exit status is 1 only
    // if the sum is negative.
    return percentSum >= 0 ? 0 : 1;
}

// MS is counted from just before start, after prepare. Success needs three things: start returned
// false, the second routine ran exactly once, and stop was actually issued.
int stopAfter(const std::string& url, std::string path, int ms) {
    kestrune::download::Downloader d;
    if (!d.prepare(url, path, true)) return 1;
    const Clock::time_point began = Clock::now();
    Clock::time_point stoppedAt{};
    int exits = 0;
    const bool done = d.start(
        [&] {
            // The time is checked only when the progress routine runs, so the stop lands at the
            // first piece after MS. A default stoppedAt means no stop yet, and this check makes
            // stop fire only once.
            if (stoppedAt == Clock::time_point{} && Clock::now() - began >= std::chrono::milliseconds(ms)) {
                stoppedAt = Clock::now();
                d.stop();
            }
        },
        [&] { ++exits; });
    const Clock::time_point returned = Clock::now();
    if (done || exits != 1 || stoppedAt == Clock::time_point{}) {
        std::fprintf(stderr, "download_bench: the transfer did not end by the stop\n");
        return 1;
    }
    std::printf("%.3f %lld\n", std::chrono::duration<double, std::milli>(returned - stoppedAt).count(),
                static_cast<long long>(d.bytesReceived()));
    return 0;
}

}  // namespace

// Chooses the mode by its name and its exact argument count; anything else prints usage and exits
// with 2.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "get" && argc == 4) return get(argv[2], argv[3]);
    // atoi turns a non-numeric MS into 0, which stops at the first piece.
    if (mode == "stop" && argc == 5) return stopAfter(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: download_bench serve FILE | get URL PATH | stop URL PATH MS\n");
    return 2;
}
