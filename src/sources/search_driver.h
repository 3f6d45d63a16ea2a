// The search driver: what the search button and the Enter key in the search
// box run.
#pragma once

#include <functional>

#include "ui/app_context.h"

namespace kestrune::sources {

// Checks the search text, resets the list and the status line, runs the search
// of the selected book source and reports time and count in the status line.
// Runs on the window thread (or a headless command's thread). It supersedes
// any listing still running, also one that handled the event starting this
// search; a superseded search changes no control and sets no status.
void runSearch(ui::AppContext& context);

// The millisecond tick count the elapsed time is measured with. The default is
// the monotonic clock; tests put a scripted one in its place (set it before a
// search runs, not during one). An empty function restores the default.
using TickCount = std::function<long long()>;
void setSearchClock(TickCount clock);

}  // namespace kestrune::sources
