// The desktop for the window: modal QMessageBox, QDesktopServices for the
// shell, and the end of the process.
#pragma once

#include <functional>
#include <optional>

#include "ui/desktop.h"

class QWidget;

namespace kestrune::gui {

class QtDesktop final : public ui::Desktop {
public:
    // owner: the window the boxes belong to (and whose thread shows them).
    explicit QtDesktop(QWidget* owner) : owner_(owner) {}

    ui::MessageAnswer showMessage(const ui::MessageBoxRequest& request) override;
    void exploreFolder(const std::string& folder) override;
    void openUrl(const std::string& address) override;
    std::string programDirectory() override;
    void endProcess(int code) override;

    // Replaces ui::endProcess (the tests keep their process).
    void setProcessEnder(std::function<void(int)> ender) { ender_ = std::move(ender); }
    // Replaces the shell's launcher (the tests launch nothing).
    void setShellLauncher(std::function<void(const std::string& url)> launcher) { launcher_ = std::move(launcher); }

private:
    void launch(const std::string& url);

    QWidget* owner_;
    std::function<void(int)> ender_;
    std::function<void(const std::string&)> launcher_;
};

}  // namespace kestrune::gui
