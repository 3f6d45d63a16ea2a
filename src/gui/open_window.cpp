#include "gui/open_window.h"

#include <QApplication>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "ui/process.h"

namespace kestrune::gui {

int openWindow(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    MainWindow window;
    QtDesktop desktop(&window);
    // While a page is fetched or a file moves, the window thread handles its
    // pending events from inside the work.
    app::ApplicationOptions options;
    options.pendingMessagePump = [] { QCoreApplication::processEvents(); };
    app::Application application(window, desktop, options);
    app::setInitialContent(window);
    window.raiseEvent({ui::MainEventKind::windowCreated});
    window.show();
    const int code = QApplication::exec();
    // The close handler ends the process before the loop could return; should
    // the loop end otherwise, end the same way (never with live workers).
    desktop.endProcess(code);
    return code;
}

}  // namespace kestrune::gui
