// The desktop for the window: modal QMessageBox, Qt's own folder chooser,
// QDesktopServices for the shell, and the end of the process.
#pragma once

#include <QPointer>

#include <functional>
#include <optional>

#include "ui/desktop.h"

class QWidget;

namespace kestrune::gui {

class DownloadWindow;

class QtDesktop final : public ui::Desktop {
public:
    // owner: the window the boxes belong to (and whose thread shows them).
    explicit QtDesktop(QWidget* owner) : owner_(owner) {}

    ui::MessageAnswer showMessage(const ui::MessageBoxRequest& request) override;
    void exploreFolder(const std::string& folder) override;
    void openUrl(const std::string& address) override;
    std::string programDirectory() override;
    void endProcess(int code) override;
    ui::DownloadControls& openDownloadWindow(ui::DownloadEventHandler handler) override;
    ui::DownloadControls* downloadWindow() override;
    void raiseDownloadWindow() override;
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override;
    void holdDisplay(int milliseconds) override;

    // Replaces ui::endProcess (the tests keep their process).
    void setProcessEnder(std::function<void(int)> ender) { ender_ = std::move(ender); }
    // Replaces the folder chooser (the tests answer it themselves).
    void setFolderChooser(std::function<std::string(const std::string& title, const std::string& start)> chooser) {
        chooser_ = std::move(chooser);
    }
    // Replaces the display hold (the tests do not wait).
    void setDisplayHold(std::function<void(int milliseconds)> hold) { hold_ = std::move(hold); }
    // Replaces the shell's launcher (the tests launch nothing).
    void setShellLauncher(std::function<void(const std::string& url)> launcher) { launcher_ = std::move(launcher); }

private:
    void launch(const std::string& url);

    QWidget* owner_;
    std::function<void(int)> ender_;
    std::function<void(const std::string&)> launcher_;
    std::function<std::string(const std::string&, const std::string&)> chooser_;
    std::function<void(int)> hold_;
    QPointer<DownloadWindow> downloadWindow_;
};

}  // namespace kestrune::gui
