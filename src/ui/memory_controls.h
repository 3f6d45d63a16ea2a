// In-memory main window controls and desktop: the headless commands and the
// tests drive the same code as the window through these.
//
// One mutex serialises every call on every control; an event (a row
// selected, ...) is raised on the calling thread after the mutex is released,
// so a handler may call the controls again.
//
// MemoryDesktop answers message boxes from a script (then with the box's
// first button) and records every box shown and every shell action asked for.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/main_layout.h"
#include "ui/memory_download_window.h"

namespace kestrune::ui {

class MemoryControls final : public MainControls {
public:
    MemoryControls();
    ~MemoryControls() override;
    MemoryControls(const MemoryControls&) = delete;
    MemoryControls& operator=(const MemoryControls&) = delete;

    ListView& 超级列表框1() override;
    Label& 标签_小说书源() override;
    ComboBox& 组合框_小说书源() override;
    Label& 标签_小说类别() override;
    ComboBox& 组合框_小说类别() override;
    Label& 标签_小说页码() override;
    Label& 前一页() override;
    ComboBox& 组合框_获取页码() override;
    Label& 后一页() override;
    EditBox& 编辑框_搜索() override;
    ComboBox& 组合框_搜索自定义() override;
    Label& 搜索按钮() override;
    Label& 按钮_下载() override;
    EditBox& 编辑框_搜索显示框() override;
    PictureBox& 图片框1() override;
    Label& 标签_书名() override;
    EditBox& 编辑框_小说书名() override;
    Label& 标签_简介() override;
    EditBox& 编辑框_简介() override;
    Label& 标签_作者() override;
    EditBox& 编辑框_作者() override;
    Label& 标签_说明() override;
    Label& 超级链接框1() override;
    Timer& 时钟1() override;

    void setEventHandler(MainEventHandler handler) override;

    // ---- what a user (or a headless command) does ---------------------------

    // Raises an event as the window would (created, close, a click, a tick).
    void raise(const MainEvent& event);
    // The user picks item index of a combo box: it is selected, then the
    // combo's item-selected event is raised (组合框_小说书源, 组合框_小说类别 and
    // 组合框_获取页码 have one; 组合框_搜索自定义 has none).
    void userSelect(ComboBox& combo, int index);
    // The user presses a key in 编辑框_搜索.
    void pressSearchKey(int key);
    // The user clicks a button or the hyperlink: its event (from the layout
    // table) is raised. Any other control raises nothing.
    void click(MainControl control);

    // ---- inspection ------------------------------------------------------------

    // Which control has the keyboard focus: its name (UTF-8), empty when none
    // was given one.
    std::string focusedControl() const;
    // Width and height of the picture 图片框1 shows; nullopt when none.
    std::optional<std::pair<int, int>> pictureSize() const;  // width, height

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct ShellAction {
    enum class Kind { exploreFolder, openUrl };
    Kind kind;
    std::string target;  // GBK
};

class MemoryDesktop final : public Desktop {
public:
    MemoryDesktop();
    ~MemoryDesktop() override;

    MessageAnswer showMessage(const MessageBoxRequest& request) override;
    void exploreFolder(const std::string& folder) override;
    void openUrl(const std::string& address) override;
    std::string programDirectory() override;
    void endProcess(int code) override;
    DownloadControls& openDownloadWindow(DownloadEventHandler handler) override;
    DownloadControls* downloadWindow() override;
    void raiseDownloadWindow() override;
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override;
    void holdDisplay(int milliseconds) override;

    // ---- script ----------------------------------------------------------------

    // The next boxes are answered with these, in order; once they are used up
    // a box is answered with its first button.
    void scriptAnswers(std::vector<MessageAnswer> answers);
    // Called for every box as it is shown (after it is recorded), on the
    // thread that shows it: the headless commands print it there.
    void onMessage(std::function<void(const MessageBoxRequest&)> observer);
    // Called for every shell action as it is asked for.
    void onShellAction(std::function<void(const ShellAction&)> observer);
    void setProgramDirectory(std::string directory);
    // What the folder chooser answers from now on (empty: cancelled).
    void scriptFolder(std::string folder);

    // The download window now open, as the user sees it; nullptr when none
    // (never opened, or destroyed).
    MemoryDownloadWindow* openDownloadWindowForUser();

    // ---- record ------------------------------------------------------------------

    std::vector<MessageBoxRequest> messages() const;
    std::vector<ShellAction> shellActions() const;
    // The titles of the folder choosers shown, and the display holds asked for.
    std::vector<std::string> folderChooserTitles() const;
    // The folders the chooser was asked to open at, in order.
    std::vector<std::string> folderChooserStarts() const;
    std::vector<int> displayHolds() const;
    // How often the open download window was brought to the front.
    int downloadWindowRaises() const;
    // The code endProcess was called with; nullopt when it was not called.
    std::optional<int> exitCode() const;

private:
    // Records the action, then tells the observer outside the lock.
    void recordShellAction(ShellAction action);

    mutable std::mutex mutex_;
    std::deque<MessageAnswer> answers_;
    std::function<void(const MessageBoxRequest&)> messageObserver_;
    std::function<void(const ShellAction&)> shellObserver_;
    std::string programDirectory_;
    std::vector<MessageBoxRequest> messages_;
    std::vector<ShellAction> shellActions_;
    std::optional<int> exitCode_;
    std::string folderAnswer_;
    std::vector<std::string> folderChooserTitles_;
    std::vector<std::string> folderChooserStarts_;
    std::vector<int> displayHolds_;
    int downloadWindowRaises_ = 0;
    std::unique_ptr<MemoryDownloadWindow> downloadWindow_;
};

}  // namespace kestrune::ui
