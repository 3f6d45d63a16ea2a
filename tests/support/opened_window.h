// The Qt window as the program opens it, for the window tests: initial
// content, the created event, shown; a desktop that ends no process and
// launches nothing (a test sets its own to watch them).
#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "support/test_session.h"

namespace kestrune::testing {

struct OpenedWindow {
    // In the test session unless options name another.
    explicit OpenedWindow(app::ApplicationOptions options = {})
        : application(window, desktop, inTestSession(std::move(options))) {
        window.setSession(application.session());
        desktop.setProcessEnder([](int) {});
        desktop.setShellLauncher([](const std::string&) {});
        app::setInitialContent(window);
        window.raiseEvent({ui::MainEventKind::windowCreated});
        window.show();
    }
    ~OpenedWindow() {
        // Serve the tasks' last control calls before the window goes.
        EXPECT_TRUE(QTest::qWaitFor([this] { return application.tasks().runningTasks() == 0; }, 5000));
    }
    OpenedWindow(const OpenedWindow&) = delete;
    OpenedWindow& operator=(const OpenedWindow&) = delete;

    static app::ApplicationOptions inTestSession(app::ApplicationOptions options) {
        if (options.session == nullptr) options.session = &testSession();
        return options;
    }

    // Options under which pending events are handled while a task waits on
    // the network, as the program runs the window.
    static app::ApplicationOptions handlingPendingEvents() {
        app::ApplicationOptions options;
        options.pendingMessagePump = [] { QCoreApplication::processEvents(); };
        return options;
    }

    // The window's widget of that object name (UTF-8).
    template <class T>
    T* find(const char* name) {
        T* widget = window.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The user picks item index of a combo box.
    void pick(const char* combo, int index) {
        auto* box = find<QComboBox>(combo);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // The titles (column 1) the result list shows, top to bottom.
    QStringList titles() {
        QStringList out;
        auto* tree = find<QTreeWidget>("超级列表框1");
        for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(1);
        return out;
    }

    gui::MainWindow window;
    gui::QtDesktop desktop{&window};
    app::Application application;
};

}  // namespace kestrune::testing
