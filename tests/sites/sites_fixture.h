// Shared by the stand-in sites' tests: one set of sites per test program, a
// plain HTTP client against them, and matching helpers.
#pragma once

#include "sites/stand_in_sites.h"

#include <httplib.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::sites::testing {

// Started on first use, on ports the OS chooses, with a fresh CA.
StandInSites& sharedSites();

struct Fetched {
    int status = 0;  // 0: the request failed
    std::string body;
    httplib::Headers headers;
};

// A request to the named site (https with the sites' CA for source2);
// redirects are not followed.
Fetched get(const std::string& site, const std::string& target, const httplib::Headers& headers = {});
Fetched post(const std::string& site, const std::string& path, const std::string& body);

// The page as the program reads it: GBK, converted from UTF-8 for the sites
// that send UTF-8 (source2, source3, update).
std::string pageText(const std::string& site, const Fetched& page);

// Percent-encodes the UTF-8 form of a GBK text: every byte (as the
// downloader encodes a path), or only what an address cannot keep: bytes
// >= 0x80, spaces, controls and "#" (as the transport sends a typed query).
std::string encodeUtf8(std::string_view gbk, bool everyByte);
// Percent-encodes every byte of a GBK text as it stands (the 奇书网 form).
std::string encodeGbk(std::string_view gbk);

// Every match of pattern over subject: groups[i][g] is group g (0 = whole).
using Groups = std::vector<std::string>;
std::vector<Groups> matchAll(const std::string& pattern, const std::string& subject, bool multiline = true,
                             bool placeholder = false);

// UTF-8 for messages.
std::string u8(std::string_view gbk);

}  // namespace kestrune::sites::testing
