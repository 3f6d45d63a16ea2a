// The address helpers over arbitrary addresses, and readLocation over an
// arbitrary header block (the same bytes serve as both).
#include <cstdlib>
#include <optional>
#include <string>

#include "check.h"
#include "http/url.h"
#include "text/gbk.h"

using namespace kestrune::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const std::string& url : {input, "http://" + input, "https://" + input}) {
        if (const std::optional<std::string> wire = prepareUrl(url)) {
            // What goes on the wire is printable ASCII without "#".
            for (const char c : *wire) FUZZ_CHECK(keptInAddress(static_cast<unsigned char>(c)) || c == '%');
        }
        const std::string host = urlHost(url);
        // No "/" as a character (one may stand inside a double-byte pair).
        FUZZ_CHECK(kestrune::text::findText(host, "/") == -1);
        urlHost(url, true);
        const int port = urlPort(url);
        FUZZ_CHECK(port >= 0);
        const std::string path = urlPath(url);
        FUZZ_CHECK(!path.empty() && path.front() == '/');
    }
    readLocation(input);
    readLocation("HTTP/1.1 302 Found\r\nLocation: " + input + "\r\n\r\n");
    return 0;
}
