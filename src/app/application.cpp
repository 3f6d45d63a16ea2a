#include "app/application.h"

#include "app/routing.h"
#include "ui/process.h"

namespace kestrune::app {

Application::Application(ui::MainControls& controls, ui::Desktop& desktop)
    : context_{controls, desktop, state_, tasks_} {
    ui::setExitCleanup([this] { exitCleanup(); });
    controls.setEventHandler([this](const ui::MainEvent& event) { routeMainEvent(context_, event); });
}

Application::~Application() {
    context_.controls.setEventHandler(nullptr);
    ui::setExitCleanup(nullptr);
    tasks_.waitForAll();
}

void Application::exitCleanup() {
    state_.downloadDirectory = std::string();
    state_.downloadAddress = std::string();
}

}  // namespace kestrune::app
