/*
 * Keeps the main window's controls and the desktop in memory, so headless commands and tests run
 * the program's handlers without Qt. MemoryControls owns one of each control, all sharing a hub
 * that holds the event handler, its lock and the focused control; its extra methods stand in for
 * the user and raise the same events the window would. MemoryDesktop answers message boxes and the
 * folder chooser from scripted values and records every box, shell action, display hold and exit
 * code behind one mutex. Observers and window events run after that mutex is released.
 */
#include "ui/memory_controls.h"

#include <utility>

#include "ui/main_layout.h"
#include "ui/memory_widgets.h"
#include "ui/process.h"

namespace kestrune::ui {

using namespace memory;

// The hub is declared first, so it is built before, and destroyed after, every control that holds
// a reference to it. Controls given a MainControl are the ones the hub identifies by name; the
// others take only the hub.
struct MemoryControls::Impl {
    Hub hub;
    MemoryListView list{hub, MainControl::超级列表框1};
    MemoryLabel sourceCaption{hub};
    MemoryComboBox sourceCombo{hub, MainControl::组合框_小说书源};
    MemoryLabel categoryCaption{hub};
    MemoryComboBox categoryCombo{hub, MainControl::组合框_小说类别};
    MemoryLabel pageCaption{hub};
    MemoryLabel previousButton{hub};
    MemoryComboBox pageCombo{hub, MainControl::组合框_获取页码};
    MemoryLabel nextButton{hub};
    MemoryEditBox searchEdit{hub, MainControl::编辑框_搜索};
    MemoryComboBox scopeCombo{hub, MainControl::组合框_搜索自定义};
    MemoryLabel searchButton{hub};
    MemoryLabel downloadButton{hub};
    MemoryEditBox statusEdit{hub, MainControl::编辑框_搜索显示框};
    MemoryPictureBox picture{hub};
    MemoryLabel titleCaption{hub};
    MemoryEditBox titleEdit{hub, MainControl::编辑框_小说书名};
    MemoryLabel introductionCaption{hub};
    MemoryEditBox introductionEdit{hub, MainControl::编辑框_简介};
    MemoryLabel authorCaption{hub};
    MemoryEditBox authorEdit{hub, MainControl::编辑框_作者};
    MemoryLabel disclaimer{hub};
    MemoryLabel updateLink{hub};
    MemoryTimer timer{hub};
};

MemoryControls::MemoryControls() : impl_(std::make_unique<Impl>()) {}
MemoryControls::~MemoryControls() = default;

ListView& MemoryControls::超级列表框1() { return impl_->list; }
Label& MemoryControls::标签_小说书源() { return impl_->sourceCaption; }
ComboBox& MemoryControls::组合框_小说书源() { return impl_->sourceCombo; }
Label& MemoryControls::标签_小说类别() { return impl_->categoryCaption; }
ComboBox& MemoryControls::组合框_小说类别() { return impl_->categoryCombo; }
Label& MemoryControls::标签_小说页码() { return impl_->pageCaption; }
Label& MemoryControls::前一页() { return impl_->previousButton; }
ComboBox& MemoryControls::组合框_获取页码() { return impl_->pageCombo; }
Label& MemoryControls::后一页() { return impl_->nextButton; }
EditBox& MemoryControls::编辑框_搜索() { return impl_->searchEdit; }
ComboBox& MemoryControls::组合框_搜索自定义() { return impl_->scopeCombo; }
Label& MemoryControls::搜索按钮() { return impl_->searchButton; }
Label& MemoryControls::按钮_下载() { return impl_->downloadButton; }
EditBox& MemoryControls::编辑框_搜索显示框() { return impl_->statusEdit; }
PictureBox& MemoryControls::图片框1() { return impl_->picture; }
Label& MemoryControls::标签_书名() { return impl_->titleCaption; }
EditBox& MemoryControls::编辑框_小说书名() { return impl_->titleEdit; }
Label& MemoryControls::标签_简介() { return impl_->introductionCaption; }
EditBox& MemoryControls::编辑框_简介() { return impl_->introductionEdit; }
Label& MemoryControls::标签_作者() { return impl_->authorCaption; }
EditBox& MemoryControls::编辑框_作者() { return impl_->authorEdit; }
Label& MemoryControls::标签_说明() { return impl_->disclaimer; }
Label& MemoryControls::超级链接框1() { return impl_->updateLink; }
Timer& MemoryControls::时钟1() { return impl_->timer; }

// Stored under the hub's lock; raise and every user action below deliver to whatever handler is
// set here.
void MemoryControls::setEventHandler(MainEventHandler handler) {
    std::lock_guard lock(impl_->hub.mutex);
    impl_->hub.handler = std::move(handler);
}

void MemoryControls::raise(const MainEvent& event) { impl_->hub.raise(event); }

// Stands in for the user's pick, the only thing that raises a combo box's item-selected event.
// Only the four combo boxes this object owns are matched; any other combo passed in is ignored.
void MemoryControls::userSelect(ComboBox& combo, int index) {
    for (MemoryComboBox* own : {&impl_->sourceCombo, &impl_->categoryCombo, &impl_->pageCombo, &impl_->scopeCombo}) {
        if (own == &combo) {
            own->userSelect(index);
            return;
        }
    }
}

// The event kind comes from the layout table, so pressSearchKey(keyEnter) raises searchKeyPressed
// with key 13.
void MemoryControls::pressSearchKey(int key) { raise({*layoutOf(MainControl::编辑框_搜索).event, key}); }

// Only buttons and the hyperlink can be clicked: click(MainControl::搜索按钮) raises searchClicked,
// while a combo box, an edit box or the list view raises nothing.
void MemoryControls::click(MainControl control) {
    const ControlLayout& layout = layoutOf(control);
    if (layout.kind != ControlKind::button && layout.kind != ControlKind::hyperlink) return;
    if (layout.event) raise({*layout.event});
}

// The focused control's name as written in the layout table, or empty text when nothing has focus.
std::string MemoryControls::focusedControl() const {
    std::lock_guard lock(impl_->hub.mutex);
    return impl_->hub.focused ? layoutOf(*impl_->hub.focused).name : std::string();
}

std::optional<std::pair<int, int>> MemoryControls::pictureSize() const { return impl_->picture.size(); }

// ---- MemoryDesktop ---------------------------------------------------------------

MemoryDesktop::MemoryDesktop() : programDirectory_(executableDirectory()) {}
MemoryDesktop::~MemoryDesktop() = default;

// Answers the first button (yes for Yes/No, ok otherwise) unless a scripted answer is queued,
// which is used up in order. The request is recorded first, and the observer runs after the lock
// is released, so it may call back into the desktop.
MessageAnswer MemoryDesktop::showMessage(const MessageBoxRequest& request) {
    MessageAnswer answer = firstButton(request.buttons);
    std::function<void(const MessageBoxRequest&)> observer;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(request);
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        observer = messageObserver_;
    }
    if (observer) observer(request);
    return answer;
}

// Shared by exploreFolder and openUrl: nothing is opened; the action is only recorded and then
// passed to the shell observer outside the lock.
void MemoryDesktop::recordShellAction(ShellAction action) {
    std::function<void(const ShellAction&)> observer;
    {
        std::lock_guard lock(mutex_);
        shellActions_.push_back(action);
        observer = shellObserver_;
    }
    if (observer) observer(action);
}

void MemoryDesktop::exploreFolder(const std::string& folder) {
    recordShellAction({ShellAction::Kind::exploreFolder, folder});
}

void MemoryDesktop::openUrl(const std::string& address) { recordShellAction({ShellAction::Kind::openUrl, address}); }

std::string MemoryDesktop::programDirectory() {
    std::lock_guard lock(mutex_);
    return programDirectory_;
}

// Only the first code is kept, so a later call leaves exitCode() unchanged; nothing ends, and
// callers return themselves.
void MemoryDesktop::endProcess(int code) {
    std::lock_guard lock(mutex_);
    if (!exitCode_) exitCode_ = code;
}

// Replaces any answers still queued; once they run out, showMessage falls back to the first
// button.
void MemoryDesktop::scriptAnswers(std::vector<MessageAnswer> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
}

void MemoryDesktop::onMessage(std::function<void(const MessageBoxRequest&)> observer) {
    std::lock_guard lock(mutex_);
    messageObserver_ = std::move(observer);
}

void MemoryDesktop::onShellAction(std::function<void(const ShellAction&)> observer) {
    std::lock_guard lock(mutex_);
    shellObserver_ = std::move(observer);
}

void MemoryDesktop::setProgramDirectory(std::string directory) {
    std::lock_guard lock(mutex_);
    programDirectory_ = std::move(directory);
}

std::vector<MessageBoxRequest> MemoryDesktop::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<ShellAction> MemoryDesktop::shellActions() const {
    std::lock_guard lock(mutex_);
    return shellActions_;
}

// Assigning the new window destroys the one held before. The created event is raised after the
// lock is released, so its handler can call downloadWindow() and get this window.
DownloadControls& MemoryDesktop::openDownloadWindow(DownloadEventHandler handler) {
    auto window = std::make_unique<MemoryDownloadWindow>(std::move(handler));
    MemoryDownloadWindow& opened = *window;
    {
        std::lock_guard lock(mutex_);
        downloadWindow_ = std::move(window);
    }
    opened.raise(DownloadEventKind::created);
    return opened;
}

// nullptr both when no window was opened and when the open one has destroyed itself.
DownloadControls* MemoryDesktop::downloadWindow() { return openDownloadWindowForUser(); }

// Nothing is shown headless; the call is only counted, and only while a window is open.
void MemoryDesktop::raiseDownloadWindow() {
    std::lock_guard lock(mutex_);
    if (downloadWindow_ && !downloadWindow_->destroyed()) ++downloadWindowRaises_;
}

int MemoryDesktop::downloadWindowRaises() const {
    std::lock_guard lock(mutex_);
    return downloadWindowRaises_;
}

MemoryDownloadWindow* MemoryDesktop::openDownloadWindowForUser() {
    std::lock_guard lock(mutex_);
    return downloadWindow_ && !downloadWindow_->destroyed() ? downloadWindow_.get() : nullptr;
}

// Records the title and start folder and returns the folder last given to scriptFolder, the same
// on every call until it is scripted again.
std::string MemoryDesktop::chooseFolder(const std::string& title, const std::string& startFolder) {
    std::lock_guard lock(mutex_);
    folderChooserTitles_.push_back(title);
    folderChooserStarts_.push_back(startFolder);
    return folderAnswer_;
}

// Only records the time asked for; nothing waits.
void MemoryDesktop::holdDisplay(int milliseconds) {
    std::lock_guard lock(mutex_);
    displayHolds_.push_back(milliseconds);
}

void MemoryDesktop::scriptFolder(std::string folder) {
    std::lock_guard lock(mutex_);
    folderAnswer_ = std::move(folder);
}

std::vector<std::string> MemoryDesktop::folderChooserTitles() const {
    std::lock_guard lock(mutex_);
    return folderChooserTitles_;
}

std::vector<std::string> MemoryDesktop::folderChooserStarts() const {
    std::lock_guard lock(mutex_);
    return folderChooserStarts_;
}

std::vector<int> MemoryDesktop::displayHolds() const {
    std::lock_guard lock(mutex_);
    return displayHolds_;
}

std::optional<int> MemoryDesktop::exitCode() const {
    std::lock_guard lock(mutex_);
    return exitCode_;
}

}  // namespace kestrune::ui
