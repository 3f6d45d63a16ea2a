#include "ui/memory_controls.h"

#include <utility>

#include "ui/main_layout.h"
#include "ui/picture.h"
#include "ui/process.h"
#include "ui/tasks.h"

namespace kestrune::ui {

namespace {

constexpr int columnCount = kResultColumnCount;

// The shared lock and event outlet of one MemoryControls.
struct Hub {
    mutable std::mutex mutex;
    MainEventHandler handler;
    std::optional<MainControl> focused;

    void raise(const MainEvent& event) {
        MainEventHandler h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        if (h) h(event);
    }
};

class MemoryListView final : public ListView {
public:
    MemoryListView(Hub& hub, MainControl id) : hub_(hub), id_(id) {}

    int appendRow() override {
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls()) return -1;
        rows_.emplace_back(columnCount);
        return static_cast<int>(rows_.size()) - 1;
    }
    void setCell(int row, int column, const std::string& text) override {
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls() || !valid(row, column)) return;
        rows_[row][column] = text;
    }
    std::string cell(int row, int column) const override {
        std::lock_guard lock(hub_.mutex);
        return valid(row, column) ? rows_[row][column] : std::string();
    }
    int rowCount() const override {
        std::lock_guard lock(hub_.mutex);
        return static_cast<int>(rows_.size());
    }
    int selectedRow() const override {
        std::lock_guard lock(hub_.mutex);
        return selected_;
    }
    void selectRow(int row) override {
        {
            std::lock_guard lock(hub_.mutex);
            if (!mayChangeControls() || row < 0 || row >= static_cast<int>(rows_.size()) ||
                row == selected_)
                return;
            selected_ = row;
        }
        hub_.raise({*layoutOf(id_).event});
    }
    void deleteAllRows() override {
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls()) return;
        rows_.clear();
        selected_ = -1;
    }
    void setFocus() override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) hub_.focused = id_;
    }

private:
    bool valid(int row, int column) const {
        return row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 && column < columnCount;
    }

    Hub& hub_;
    MainControl id_;
    std::vector<std::vector<std::string>> rows_;
    int selected_ = -1;
};

class MemoryComboBox final : public ComboBox {
public:
    MemoryComboBox(Hub& hub, MainControl id) : hub_(hub), event_(layoutOf(id).event) {}

    void clear() override {
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls()) return;
        items_.clear();
        selected_ = -1;
        text_.clear();
    }
    void addItem(const std::string& text, long long value) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) items_.push_back({text, value});
    }
    int itemCount() const override {
        std::lock_guard lock(hub_.mutex);
        return static_cast<int>(items_.size());
    }
    std::string itemText(int index) const override {
        std::lock_guard lock(hub_.mutex);
        return valid(index) ? items_[index].text : std::string();
    }
    long long itemValue(int index) const override {
        std::lock_guard lock(hub_.mutex);
        return valid(index) ? items_[index].value : 0;
    }
    int selectedIndex() const override {
        std::lock_guard lock(hub_.mutex);
        return selected_;
    }
    void select(int index) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) selectLocked(index);
    }
    std::string text() const override {
        std::lock_guard lock(hub_.mutex);
        return text_;
    }
    void setText(const std::string& text) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) text_ = text;
    }

    void userSelect(int index) {
        {
            std::lock_guard lock(hub_.mutex);
            if (!valid(index)) return;
            selectLocked(index);
        }
        if (event_) hub_.raise({*event_});
    }

private:
    struct Item {
        std::string text;
        long long value;
    };
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
    void selectLocked(int index) {
        if (index == -1) {
            selected_ = -1;
        } else if (valid(index)) {
            selected_ = index;
            text_ = items_[index].text;
        }
    }

    Hub& hub_;
    // What the user's choice of an item raises (nullopt: nothing).
    std::optional<MainEventKind> event_;
    std::vector<Item> items_;
    int selected_ = -1;
    std::string text_;
};

class MemoryEditBox final : public EditBox {
public:
    MemoryEditBox(Hub& hub, MainControl id) : hub_(hub), id_(id) {}
    std::string text() const override {
        std::lock_guard lock(hub_.mutex);
        return text_;
    }
    void setText(const std::string& text) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) text_ = text;
    }
    void setFocus() override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) hub_.focused = id_;
    }

private:
    Hub& hub_;
    MainControl id_;
    std::string text_;
};

class MemoryLabel final : public Label {
public:
    explicit MemoryLabel(Hub& hub) : hub_(hub) {}
    std::string text() const override {
        std::lock_guard lock(hub_.mutex);
        return text_;
    }
    void setText(const std::string& text) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) text_ = text;
    }
    Rgb textColor() const override {
        std::lock_guard lock(hub_.mutex);
        return color_;
    }
    void setTextColor(Rgb color) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) color_ = color & 0xFFFFFF;
    }

private:
    Hub& hub_;
    std::string text_;
    Rgb color_ = 0;
};

class MemoryPictureBox final : public PictureBox {
public:
    explicit MemoryPictureBox(Hub& hub) : hub_(hub) {}
    void setPicture(const std::string& bytes) override {
        // Decode outside the lock: a large picture must not hold up the others.
        std::optional<DecodedPicture> decoded = decodePicture(bytes);
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls()) return;
        bytes_ = bytes;
        size_.reset();
        if (decoded) size_ = {decoded->width, decoded->height};
    }
    void clearPicture() override {
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls()) return;
        bytes_.clear();
        size_.reset();
    }
    std::string pictureBytes() const override {
        std::lock_guard lock(hub_.mutex);
        return bytes_;
    }
    bool hasPicture() const override {
        std::lock_guard lock(hub_.mutex);
        return size_.has_value();
    }
    std::optional<std::pair<int, int>> size() const {
        std::lock_guard lock(hub_.mutex);
        return size_;
    }

private:
    Hub& hub_;
    std::string bytes_;
    std::optional<std::pair<int, int>> size_;
};

class MemoryTimer final : public Timer {
public:
    explicit MemoryTimer(Hub& hub) : hub_(hub) {}
    void setPeriod(int milliseconds) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) period_ = milliseconds > 0 ? milliseconds : 0;
    }
    int period() const override {
        std::lock_guard lock(hub_.mutex);
        return period_;
    }

private:
    Hub& hub_;
    int period_ = 0;
};

}  // namespace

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

void MemoryControls::setEventHandler(MainEventHandler handler) {
    std::lock_guard lock(impl_->hub.mutex);
    impl_->hub.handler = std::move(handler);
}

void MemoryControls::raise(const MainEvent& event) { impl_->hub.raise(event); }

void MemoryControls::userSelect(ComboBox& combo, int index) {
    for (MemoryComboBox* own : {&impl_->sourceCombo, &impl_->categoryCombo, &impl_->pageCombo,
                                &impl_->scopeCombo}) {
        if (own == &combo) {
            own->userSelect(index);
            return;
        }
    }
}

void MemoryControls::pressSearchKey(int key) {
    raise({*layoutOf(MainControl::编辑框_搜索).event, key});
}

void MemoryControls::click(MainControl control) {
    const ControlLayout& layout = layoutOf(control);
    if (layout.kind != ControlKind::button && layout.kind != ControlKind::hyperlink) return;
    if (layout.event) raise({*layout.event});
}

std::string MemoryControls::focusedControl() const {
    std::lock_guard lock(impl_->hub.mutex);
    return impl_->hub.focused ? layoutOf(*impl_->hub.focused).name : std::string();
}

std::optional<std::pair<int, int>> MemoryControls::pictureSize() const { return impl_->picture.size(); }

// ---- MemoryDesktop ---------------------------------------------------------------

MemoryDesktop::MemoryDesktop() : programDirectory_(executableDirectory()) {}
MemoryDesktop::~MemoryDesktop() = default;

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

void MemoryDesktop::openUrl(const std::string& address) {
    recordShellAction({ShellAction::Kind::openUrl, address});
}

std::string MemoryDesktop::programDirectory() {
    std::lock_guard lock(mutex_);
    return programDirectory_;
}

void MemoryDesktop::endProcess(int code) {
    std::lock_guard lock(mutex_);
    if (!exitCode_) exitCode_ = code;
}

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

std::optional<int> MemoryDesktop::exitCode() const {
    std::lock_guard lock(mutex_);
    return exitCode_;
}

}  // namespace kestrune::ui
