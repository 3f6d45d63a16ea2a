/*
 * Builds the shell that owns the process state, task lanes, Downloader and download window, and
 * binds the given controls and desktop into one AppContext. Members are initialised in declaration
 * order, so options_, the session, state_ and downloader_ all exist before downloadWindow_ and
 * context_ use them. The constructor registers the exit clean-up, the optional pump and the event
 * handler. The destructor removes them again and then waits for background tasks. route passes
 * each event to routeMainEvent, except row changes when they are turned off.
 */
#include "app/application.h"

#include "app/routing.h"
#include "platform/system.h"
#include "ui/process.h"

namespace kestrune::app {

namespace {

// With an empty option, the path is the program's own directory, "/", and the platform's file name
// for kestrune-unpack.
std::string archiverOf(const ApplicationOptions& options) {
    return options.archiver.empty() ? ui::executableDirectory() + "/" + platform::programFileName("kestrune-unpack")
                                    : options.archiver;
}

// Returns null when a session is given, so ownSession_ holds one only when context_ must fall back
// to it.
std::unique_ptr<sources::Session> sessionUnlessGiven(const ApplicationOptions& options) {
    return options.session != nullptr ? nullptr : std::make_unique<sources::Session>();
}

}  // namespace

// The initialisers read options_, never the parameter, which has already been moved from.
// pumpWhileWaiting becomes true exactly when a pump is given.
Application::Application(ui::MainControls& controls, ui::Desktop& desktop, ApplicationOptions options)
    : options_(std::move(options)),
      ownSession_(sessionUnlessGiven(options_)),
      downloadWindow_(desktop, state_, downloader_,
                      {.archiver = archiverOf(options_), .defaultDirectory = download::defaultDownloadDirectory()}),
      context_{controls,
               desktop,
               state_,
               tasks_,
               options_.session != nullptr ? *options_.session : *ownSession_,
               downloadWindow_.handler(),
               options_.explainFailuresInStatus,
               options_.pendingMessagePump != nullptr} {
    // The clean-up captures this, which is why the destructor resets it to nullptr.
    ui::setExitCleanup([this] { exitCleanup(); });
    downloader_.setPumpWhileWaiting(options_.pumpWhileDownloading);
    if (options_.pendingMessagePump != nullptr) ui::installPendingMessagePump(options_.pendingMessagePump);
    controls.setEventHandler([this](const ui::MainEvent& event) { route(event); });
    // The EPUB of a download gets what the detail view shows of the book.
    downloadWindow_.setBookDetailsSource([&controls] {
        // The texts and picture are read when the download window calls, so they match what the
        // view shows at that moment.
        return download::BookDetails{controls.编辑框_小说书名().text(), controls.编辑框_作者().text(),
                                     controls.编辑框_简介().text(), controls.图片框1().pictureBytes()};
    });
}

Application::~Application() {
    // The handler is cleared first so that no event is routed into a half-destroyed object. The
    // tasks are awaited last because they use context_.
    context_.controls.setEventHandler(nullptr);
    if (options_.pendingMessagePump != nullptr) ui::installPendingMessagePump(nullptr);
    ui::setExitCleanup(nullptr);
    tasks_.waitForAll();
}

void Application::route(const ui::MainEvent& event) {
    // With rowEventLoadsDetails off, row changes are dropped. Every other event is routed.
    if (event.kind == ui::MainEventKind::rowChanged && !options_.rowEventLoadsDetails) return;
    routeMainEvent(context_, event);
}

void Application::exitCleanup() {
    // The transfer stops before the process-wide texts are emptied.
    downloader_.stop();
    state_.downloadDirectory = std::string();
    state_.downloadAddress = std::string();
}

}  // namespace kestrune::app
