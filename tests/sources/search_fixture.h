// What the keyword search tests share: the stand-in sites started once for
// the whole test program, and a window of in-memory controls to search in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/result_rows.h"
#include "ui/memory_controls.h"

namespace kestrune::testing {

// UTF-8 literal -> GBK, for test data.
std::string gbk(const std::string& utf8);

// The stand-in sites, started on first use and kept for the test program;
// every site root points at them and their CA is trusted.
sites::StandInSites& standInSites();
// Requests the stand-in sites logged since the last clearLog(), as
// "METHOD SITE TARGET".
std::vector<std::string> loggedRequests();

// The main window, created as at startup, routing its events as the window
// does except the row event (which would start loading book details and add
// requests of its own).
class SearchWindow {
public:
    SearchWindow();
    ~SearchWindow();

    // Picks source and scope as the user would and types text (GBK), then
    // runs the search and waits for every task.
    void search(int source, int scope, const std::string& text);

    std::vector<sources::ResultRow> rows();
    std::string status();

    ui::MemoryControls controls;
    ui::MemoryDesktop desktop;
    std::unique_ptr<app::Application> application;
};

// The row a search of `source` should show for a catalogue book.
sources::ResultRow expectedRow(int source, const sites::Book& book);
std::vector<sources::ResultRow> expectedRows(int source, const std::string& keyword, int scope);

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace kestrune::testing
