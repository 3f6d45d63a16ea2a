// What the keyword search tests share: the stand-in sites started once for
// the whole test program, and a window of in-memory controls to search in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/headless_session.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/result_rows.h"

namespace kestrune::testing {

// UTF-8 literal -> GBK, for test data.
std::string gbk(const std::string& utf8);

// The stand-in sites, started on first use and kept for the test program;
// every site root points at them and their CA is trusted.
sites::StandInSites& standInSites();
// Requests the stand-in sites logged since the last clearLog(), as
// "METHOD SITE TARGET".
std::vector<std::string> loggedRequests();

// The main window without a window, created as at startup; the row event
// loads no details (they would add requests of their own).
using SearchWindow = app::HeadlessSession;

// The row a search of `source` should show for a catalogue book.
sources::ResultRow expectedRow(int source, const sites::Book& book);
std::vector<sources::ResultRow> expectedRows(int source, const std::string& keyword, int scope);

// A port on 127.0.0.1 where nothing listens.
int closedPort();

// While it lives, built-in source `source` allows `pages` result pages in
// flight: its descriptor with `pages_in_flight` set, read from a folder of
// the user's as a user's own file would be. The built-ins come back after.
class PagesInFlight {
public:
    PagesInFlight(int source, int pages);
    ~PagesInFlight();
    PagesInFlight(const PagesInFlight&) = delete;
    PagesInFlight& operator=(const PagesInFlight&) = delete;

private:
    std::string folder_;
};

}  // namespace kestrune::testing
