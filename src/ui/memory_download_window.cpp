/*
 * Backs the download window with in-memory controls that all share one Hub, whose mutex guards
 * every read and write, including the title and the destroyed flag. A test or headless command
 * acts as the user through raise() and click(). click() looks the control up in the download
 * layout table, toggles a check box first, then raises the table's event. raise() drops events
 * once destroy() has run or when there is no handler; otherwise it calls the handler with this
 * window on the caller's thread, with no lock held, so the handler may use the controls again.
 */
#include "ui/memory_download_window.h"

#include <algorithm>

#include "ui/download_layout.h"
#include "ui/memory_widgets.h"

namespace kestrune::ui {

using namespace memory;

namespace {

class MemoryProgressBar final : public ProgressBar {
public:
    explicit MemoryProgressBar(Hub& hub) : hub_(hub) {}
    void setPosition(int position) override {
        std::lock_guard lock(hub_.mutex);
        // Out-of-range positions are pinned rather than refused: setPosition(150) stores 100 and
        // setPosition(-5) stores 0.
        position_ = std::clamp(position, 0, 100);
    }
    int position() const override {
        std::lock_guard lock(hub_.mutex);
        return position_;
    }

private:
    Hub& hub_;
    int position_ = 0;
};

class MemoryCheckBox final : public CheckBox {
public:
    explicit MemoryCheckBox(Hub& hub) : hub_(hub) {}
    std::string text() const override {
        std::lock_guard lock(hub_.mutex);
        return text_;
    }
    void setText(const std::string& text) override {
        std::lock_guard lock(hub_.mutex);
        text_ = text;
    }
    bool checked() const override {
        std::lock_guard lock(hub_.mutex);
        return checked_;
    }
    void setChecked(bool checked) override {
        std::lock_guard lock(hub_.mutex);
        checked_ = checked;
    }

private:
    Hub& hub_;
    std::string text_;
    bool checked_ = false;
};

}  // namespace

// The handler is set once at construction and never changed, so raise() reads it without the lock.
// hub is declared before the controls, so it is built before the controls that keep a reference to
// it; keep that order.
struct MemoryDownloadWindow::Impl {
    explicit Impl(DownloadEventHandler h) : handler(std::move(h)) {}
    DownloadEventHandler handler;
    Hub hub;
    MemoryLabel caption1{hub};
    MemoryEditBox address{hub};
    MemoryTimer timer{hub};
    MemoryLabel caption2{hub};
    MemoryEditBox directory{hub};
    MemoryLabel browseButton{hub};
    MemoryLabel speed{hub};
    MemoryLabel progress{hub};
    MemoryLabel caption3{hub};
    MemoryProgressBar bar{hub};
    MemoryLabel downloadButton{hub};
    MemoryLabel notice{hub};
    MemoryCheckBox utf8{hub};
    MemoryCheckBox epub{hub};
    std::string title;
    // Read and written only under hub.mutex, like the title.
    bool destroyed = false;
};

MemoryDownloadWindow::MemoryDownloadWindow(DownloadEventHandler handler)
    : impl_(std::make_unique<Impl>(std::move(handler))) {}
MemoryDownloadWindow::~MemoryDownloadWindow() = default;

Label& MemoryDownloadWindow::标签1() { return impl_->caption1; }
EditBox& MemoryDownloadWindow::编辑框_下载地址() { return impl_->address; }
Timer& MemoryDownloadWindow::时钟1() { return impl_->timer; }
Label& MemoryDownloadWindow::标签2() { return impl_->caption2; }
EditBox& MemoryDownloadWindow::编辑框_存放目录() { return impl_->directory; }
Label& MemoryDownloadWindow::超级按钮_浏览文件夹() { return impl_->browseButton; }
Label& MemoryDownloadWindow::标签_下载速度() { return impl_->speed; }
Label& MemoryDownloadWindow::标签_下载进度() { return impl_->progress; }
Label& MemoryDownloadWindow::标签3() { return impl_->caption3; }
ProgressBar& MemoryDownloadWindow::多功能条_下载进度() { return impl_->bar; }
Label& MemoryDownloadWindow::超级按钮_下载() { return impl_->downloadButton; }
Label& MemoryDownloadWindow::标签_下载提示() { return impl_->notice; }
CheckBox& MemoryDownloadWindow::选择框_转为UTF8() { return impl_->utf8; }
CheckBox& MemoryDownloadWindow::选择框_生成EPUB() { return impl_->epub; }

std::string MemoryDownloadWindow::title() const {
    std::lock_guard lock(impl_->hub.mutex);
    return impl_->title;
}

void MemoryDownloadWindow::setTitle(const std::string& title) {
    std::lock_guard lock(impl_->hub.mutex);
    impl_->title = title;
}

// Only sets the flag: the controls stay readable afterwards, but raise() and click() do nothing
// from then on.
void MemoryDownloadWindow::destroy() {
    std::lock_guard lock(impl_->hub.mutex);
    impl_->destroyed = true;
}

bool MemoryDownloadWindow::destroyed() const {
    std::lock_guard lock(impl_->hub.mutex);
    return impl_->destroyed;
}

void MemoryDownloadWindow::raise(DownloadEventKind event) {
    // destroyed() takes and releases the lock, so the handler runs without it and may call back
    // into any control of this window.
    if (destroyed() || !impl_->handler) return;
    impl_->handler(*this, event);
}

void MemoryDownloadWindow::click(DownloadControl control) {
    // The layout lookup comes before the destroyed check, so it runs even for a destroyed window.
    const DownloadControlLayout& layout = layoutOf(control);
    if (destroyed()) return;
    if (layout.kind == DownloadControlKind::checkBox) {
        // Any check-box control other than 选择框_转为UTF8 is taken to be 选择框_生成EPUB.
        CheckBox& box = control == DownloadControl::选择框_转为UTF8 ? impl_->utf8 : impl_->epub;
        // The toggle happens before the event is raised, so the handler already reads the new
        // state. Reading and writing take the lock separately.
        box.setChecked(!box.checked());
    }
    // Only buttons and check boxes raise anything, and only when the table gives them an event.
    // Labels, edit boxes and the timer raise nothing. raise() checks the destroyed flag again.
    if ((layout.kind == DownloadControlKind::button || layout.kind == DownloadControlKind::checkBox) && layout.event)
        raise(*layout.event);
}

}  // namespace kestrune::ui
