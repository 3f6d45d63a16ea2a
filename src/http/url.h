// Addresses: the one percent-encoder, the address made ready for the wire,
// and the pieces of an address the redirect-resolving request connects with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::http {

// Every byte for which kept(byte) is false becomes "%XX" (upper-case hex);
// the others stay as they are. Every percent-encoding of the program goes
// through here; only the choice of kept bytes differs.
std::string percentEncode(std::string_view bytes, bool (*kept)(unsigned char));

// What an address keeps as typed on the wire: printable ASCII but "#".
// Bytes >= 0x80, spaces, control characters, DEL and "#" are encoded.
bool keptInAddress(unsigned char byte);

// A GBK text as it goes out inside an address: its UTF-8 bytes, with those
// keptInAddress() refuses percent-encoded. Nothing is checked.
std::string addressText(std::string_view gbk);

// A GBK address made ready for the wire (addressText() of it). nullopt when
// it is not an http or https address with a host.
std::optional<std::string> prepareUrl(std::string_view gbkUrl);

// Whether address, made by putting a path after root, names a site other
// than root's: another scheme, host or port (a port left out is the
// scheme's own). A path taken from a page can do that: "@elsewhere:8080/x"
// after "http://site" makes an address whose host is "elsewhere". Both are
// read as the transport reads them (libcurl's URL parser, after
// prepareUrl). An address that is no http or https address at all is not
// judged here (false): no request ever goes out for it. A root that is none
// leaves every address outside.
bool leavesSite(const std::string& address, const std::string& root);

// Host in lower case ("host.test"), with ":port" when keepPort and the URL has one.
std::string urlHost(const std::string& url, std::optional<bool> keepPort = std::nullopt);
// The URL's port; 443 for an "https" URL without one, else 80.
int urlPort(const std::string& url);
// Path and query from the "/" after the host, as given; "/" when none.
std::string urlPath(const std::string& url);
// The value of a header block's Location line. The line's CR stays with it:
// "." of the pattern takes a CR.
std::string readLocation(const std::string& headerBlock);

}  // namespace kestrune::http
