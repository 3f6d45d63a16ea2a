#include "app/application.h"

#include "app/routing.h"
#include "http/transport.h"
#include "ui/process.h"

namespace kestrune::app {

Application::Application(ui::MainControls& controls, ui::Desktop& desktop, ApplicationOptions options)
    : options_(options), context_{controls, desktop, state_, tasks_} {
    ui::setExitCleanup([this] { exitCleanup(); });
    if (options_.pendingMessagePump != nullptr) {
        ui::installPendingMessagePump(options_.pendingMessagePump);
        // A page fetch waiting on this thread handles pending messages too.
        http::setPumpHook(&ui::pumpPendingMessages);
    }
    controls.setEventHandler([this](const ui::MainEvent& event) { route(event); });
}

Application::~Application() {
    context_.controls.setEventHandler(nullptr);
    if (options_.pendingMessagePump != nullptr) {
        http::setPumpHook(nullptr);
        ui::installPendingMessagePump(nullptr);
    }
    ui::setExitCleanup(nullptr);
    tasks_.waitForAll();
}

void Application::route(const ui::MainEvent& event) {
    if (event.kind == ui::MainEventKind::rowChanged && !options_.rowEventLoadsDetails) return;
    routeMainEvent(context_, event);
}

void Application::exitCleanup() {
    state_.downloadDirectory = std::string();
    state_.downloadAddress = std::string();
}

}  // namespace kestrune::app
