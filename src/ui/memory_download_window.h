// The download window in memory, for the headless commands and the tests.
// MemoryDesktop opens it; a test (or a command) acts as the user through
// raise() and reads the controls afterwards.
#pragma once

#include <memory>
#include <string>

#include "ui/desktop.h"
#include "ui/download_layout.h"

namespace kestrune::ui {

class MemoryDownloadWindow final : public DownloadControls {
public:
    explicit MemoryDownloadWindow(DownloadEventHandler handler);
    ~MemoryDownloadWindow() override;

    Label& 标签1() override;
    EditBox& 编辑框_下载地址() override;
    Timer& 时钟1() override;
    Label& 标签2() override;
    EditBox& 编辑框_存放目录() override;
    Label& 超级按钮_浏览文件夹() override;
    Label& 标签_下载速度() override;
    Label& 标签_下载进度() override;
    Label& 标签3() override;
    ProgressBar& 多功能条_下载进度() override;
    Label& 超级按钮_下载() override;
    Label& 标签_下载提示() override;
    CheckBox& 选择框_转为UTF8() override;
    CheckBox& 选择框_生成EPUB() override;

    std::string title() const override;
    void setTitle(const std::string& title) override;
    void destroy() override;

    // What the user does: an event of the window (a click, a tick, asking it
    // to close). Nothing once the window is destroyed.
    void raise(DownloadEventKind event);
    // The user clicks a button (or a check box, which toggles it first): the
    // event the layout table gives it.
    void click(DownloadControl control);
    bool destroyed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::ui
