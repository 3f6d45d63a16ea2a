// Where each event of the main window goes.
#pragma once

#include <array>

#include "app/app_context.h"

namespace kestrune::app {

using EventHandler = void (*)(AppContext& context, const ui::MainEvent& event);

// One entry per event kind; nullptr where no handler is routed yet.
const std::array<EventHandler, ui::mainEventKindCount>& mainRoutes();

// Runs the handler routed for event (nothing when there is none).
void routeMainEvent(AppContext& context, const ui::MainEvent& event);

}  // namespace kestrune::app
