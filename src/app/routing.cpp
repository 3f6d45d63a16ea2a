#include "app/routing.h"

#include "app/main_window_model.h"
#include "download/link_resolution.h"
#include "http/request_failures.h"
#include "sources/book_details.h"
#include "sources/category_browse.h"
#include "sources/search_driver.h"
#include "ui/tasks.h"
#include "update/update_check.h"

namespace kestrune::app {

namespace {

using ui::MainEventKind;

constexpr int slot(MainEventKind kind) { return static_cast<int>(kind); }

std::array<EventHandler, ui::mainEventKindCount> buildRoutes() {
    std::array<EventHandler, ui::mainEventKindCount> routes{};
    routes[slot(MainEventKind::windowCreated)] = [](ui::AppContext& c, const ui::MainEvent&) { onWindowCreated(c); };
    routes[slot(MainEventKind::closeRequested)] = [](ui::AppContext& c, const ui::MainEvent&) { onCloseRequested(c); };
    routes[slot(MainEventKind::sourceSelected)] = [](ui::AppContext& c, const ui::MainEvent&) { onSourceChanged(c); };
    routes[slot(MainEventKind::searchKeyPressed)] = [](ui::AppContext& c, const ui::MainEvent& e) {
        onSearchKey(c, e.key);
    };
    routes[slot(MainEventKind::timerTick)] = [](ui::AppContext& c, const ui::MainEvent&) { onTimerTick(c); };
    routes[slot(MainEventKind::searchClicked)] = [](ui::AppContext& c, const ui::MainEvent&) { sources::runSearch(c); };
    routes[slot(MainEventKind::downloadClicked)] = [](ui::AppContext& c, const ui::MainEvent&) {
        download::onDownloadButton(c, c.downloadWindowEvents);
    };
    routes[slot(MainEventKind::updateLinkPressed)] = [](ui::AppContext& c, const ui::MainEvent&) {
        update::checkForUpdate(c.desktop);
    };
    routes[slot(MainEventKind::categorySelected)] = [](ui::AppContext& c, const ui::MainEvent&) {
        sources::browseCategory(c);
    };
    routes[slot(MainEventKind::pageSelected)] = [](ui::AppContext& c, const ui::MainEvent&) {
        sources::loadListingPage(c);
    };
    routes[slot(MainEventKind::nextPageClicked)] = [](ui::AppContext& c, const ui::MainEvent&) {
        sources::nextListingPage(c);
    };
    routes[slot(MainEventKind::previousPageClicked)] = [](ui::AppContext& c, const ui::MainEvent&) {
        sources::previousListingPage(c);
    };
    routes[slot(MainEventKind::rowChanged)] = [](ui::AppContext& c, const ui::MainEvent&) {
        sources::showSelectedBook(c);
    };
    return routes;
}

}  // namespace

const std::array<EventHandler, ui::mainEventKindCount>& mainRoutes() {
    static const auto routes = buildRoutes();
    return routes;
}

void routeMainEvent(ui::AppContext& context, const ui::MainEvent& event) {
    const int index = slot(event.kind);
    if (index < 0 || index >= ui::mainEventKindCount) return;
    if (EventHandler handler = mainRoutes()[index]) {
        const ui::EventScope userAct;
        // Failed requests of this event count as this event's, also when it
        // runs inside another's wait.
        const http::FailureTally failures;
        handler(context, event);
    }
}

}  // namespace kestrune::app
