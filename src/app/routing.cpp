/*
 * Sends each main-window event to its handler through a table indexed by the event kind's value,
 * built once on first use. Kinds with no entry are left empty and do nothing. routeMainEvent drops
 * kinds outside the table. It runs every found handler inside an event scope and a failure tally
 * that last exactly as long as the handler.
 */
#include "app/routing.h"

#include "app/main_window_model.h"
#include "app/presenter.h"
#include "http/request_failures.h"
#include "ui/tasks.h"
#include "update/update_check.h"

namespace kestrune::app {

namespace {

using ui::MainEventKind;

// The enum value is the array index, so the kinds must number from 0 and stay below
// mainEventKindCount.
constexpr int slot(MainEventKind kind) { return static_cast<int>(kind); }

std::array<EventHandler, ui::mainEventKindCount> buildRoutes() {
    std::array<EventHandler, ui::mainEventKindCount> routes{};
    routes[slot(MainEventKind::windowCreated)] = [](AppContext& c, const ui::MainEvent&) { onWindowCreated(c); };
    routes[slot(MainEventKind::closeRequested)] = [](AppContext& c, const ui::MainEvent&) { onCloseRequested(c); };
    routes[slot(MainEventKind::sourceSelected)] = [](AppContext& c, const ui::MainEvent&) { onSourceChanged(c); };
    routes[slot(MainEventKind::searchKeyPressed)] = [](AppContext& c, const ui::MainEvent& e) {
        onSearchKey(c, e.key);
    };
    routes[slot(MainEventKind::timerTick)] = [](AppContext& c, const ui::MainEvent&) { onTimerTick(c); };
    routes[slot(MainEventKind::searchClicked)] = [](AppContext& c, const ui::MainEvent&) { runSearch(c); };
    routes[slot(MainEventKind::downloadClicked)] = [](AppContext& c, const ui::MainEvent&) { onDownloadButton(c); };
    // A pump is passed only when the context asks for one; otherwise the check waits without
    // handling messages.
    routes[slot(MainEventKind::updateLinkPressed)] = [](AppContext& c, const ui::MainEvent&) {
        // The window stays live while the page comes.
        update::checkForUpdate(c.desktop, c.session.roots().value(sources::SiteRoot::update),
                               c.pumpWhileWaiting ? ui::pumpPendingMessages : nullptr);
    };
    routes[slot(MainEventKind::categorySelected)] = [](AppContext& c, const ui::MainEvent&) { browseCategory(c); };
    routes[slot(MainEventKind::pageSelected)] = [](AppContext& c, const ui::MainEvent&) { loadListingPage(c); };
    routes[slot(MainEventKind::nextPageClicked)] = [](AppContext& c, const ui::MainEvent&) { nextListingPage(c); };
    routes[slot(MainEventKind::previousPageClicked)] = [](AppContext& c, const ui::MainEvent&) {
        previousListingPage(c);
    };
    routes[slot(MainEventKind::rowChanged)] = [](AppContext& c, const ui::MainEvent&) { showSelectedBook(c); };
    return routes;
}

}  // namespace

const std::array<EventHandler, ui::mainEventKindCount>& mainRoutes() {
    // A function-local static, so the table is built once, on the first event.
    static const auto routes = buildRoutes();
    return routes;
}

void routeMainEvent(AppContext& context, const ui::MainEvent& event) {
    const int index = slot(event.kind);
    // Guards the table against a kind cast from an out-of-range value.
    if (index < 0 || index >= ui::mainEventKindCount) return;
    // An empty slot does nothing.
    if (EventHandler handler = mainRoutes()[index]) {
        // Both scopes are constructed before the handler and destroyed after it returns.
        const ui::EventScope userAct;
        // Failed requests of this event count as this event's, also when it
        // runs inside another's wait.
        const http::FailureTally failures;
        handler(context, event);
    }
}

}  // namespace kestrune::app
