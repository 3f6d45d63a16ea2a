#include "gui/open_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "gui/translations.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::gui {

namespace {

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// While QApplication starts, Qt's messages are held back: when the platform
// cannot be started (a display that does not answer, a plugin that does not
// load) Qt ends with a fatal message and abort(). That ends here instead, as
// one line and exit code 1. Once started, the held messages go out as usual.
struct StartupMessages {
    static inline std::string noDisplayLine;
    static inline QtMessageHandler previous = nullptr;
    static inline std::vector<std::pair<QtMsgType, QString>> heldTexts;

    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", noDisplayLine.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        heldTexts.emplace_back(type, message);
    }

    static void release() {
        qInstallMessageHandler(previous);
        const QMessageLogContext context;
        for (const auto& [type, message] : heldTexts) qt_message_output(type, context, message);
        heldTexts.clear();
    }
};

// Set (to anything) by the startup benchmark and the tests: once the window
// has been shown and its first events handled, the process says so on stderr,
// names the archiver the download window would run and the text of Qt's
// standard OK button, and ends.
constexpr const char* kStartupProbe = "KESTRUNE_STARTUP_PROBE";

}  // namespace

int openWindow(int argc, char** argv, const std::string& noDisplayLine, sources::Session& session) {
    if (!ui::displayGiven()) {
        std::fprintf(stderr, "%s\n", noDisplayLine.c_str());
        return 1;
    }
    StartupMessages::noDisplayLine = noDisplayLine;
    StartupMessages::previous = qInstallMessageHandler(StartupMessages::handle);
    QApplication qtApplication(argc, argv);
    StartupMessages::release();
    // Before any widget: Qt's own texts (standard buttons, the folder
    // chooser) in Chinese, as the rest of the window.
    installChineseTranslations();

    MainWindow window;
    window.setSession(session);
    QtDesktop desktop(&window);
    // While a page is fetched or a file moves, the window thread handles its
    // pending events from inside the work.
    app::ApplicationOptions options;
    options.session = &session;
    options.pendingMessagePump = [] { QCoreApplication::processEvents(); };
    // This program may be installed apart from the others (libexec): the
    // archiver is the one beside kestrune.
    options.archiver = desktop.programDirectory() + "/kestrune-unpack";
    app::Application application(window, desktop, options);
    app::setInitialContent(window, session.roots().value(sources::SiteRoot::update));
    window.raiseEvent({ui::MainEventKind::windowCreated});
    window.show();
    if (environmentSet(kStartupProbe))
        QTimer::singleShot(0, &window, [&desktop, archiver = options.archiver] {
            std::fputs("window shown\n", stderr);
            std::fprintf(stderr, "archiver: %s\n", text::utf8FromGbk(archiver).c_str());
            const QDialogButtonBox buttons(QDialogButtonBox::Ok);
            std::fprintf(stderr, "ok button: %s\n", buttons.button(QDialogButtonBox::Ok)->text().toStdString().c_str());
            desktop.endProcess(0);
        });
    const int code = QApplication::exec();
    // The close handler ends the process before the loop could return; should
    // the loop end otherwise, end the same way (never with live workers).
    desktop.endProcess(code);
    return code;
}

}  // namespace kestrune::gui
