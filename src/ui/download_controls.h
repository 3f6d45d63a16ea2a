// The download window's controls, as the download code sees them (its layout
// is in download_layout.h). Like the main window it has two implementations: Qt widgets
// (src/gui) and in-memory controls (memory_download_window.h). Every text is
// GBK. The window is used from the window thread only.
#pragma once

#include <functional>
#include <string>

#include "ui/controls.h"

namespace kestrune::ui {

// A progress bar from 0 to 100.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    // Clamped to 0..100.
    virtual void setPosition(int position) = 0;
    virtual int position() const = 0;
};

// A box the user ticks; its caption beside it.
class CheckBox {
public:
    virtual ~CheckBox() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual bool checked() const = 0;
    // Raises no event: only the user's click does.
    virtual void setChecked(bool checked) = 0;
};

enum class DownloadEventKind {
    created,            // the window, before it is shown
    closeRequested,     // the window: the user asks it to close
    browseClicked,      // 超级按钮_浏览文件夹
    downloadClicked,    // 超级按钮_下载
    timerTick,          // 时钟1
    bookOptionClicked,  // 选择框_转为UTF8 or 选择框_生成EPUB: the user ticked or cleared it
};

class DownloadControls;
// Receives the window's events with the window they happened in.
using DownloadEventHandler = std::function<void(DownloadControls&, DownloadEventKind)>;

class DownloadControls {
public:
    virtual ~DownloadControls() = default;

    virtual Label& 标签1() = 0;
    virtual EditBox& 编辑框_下载地址() = 0;
    virtual Timer& 时钟1() = 0;
    virtual Label& 标签2() = 0;
    virtual EditBox& 编辑框_存放目录() = 0;
    virtual Label& 超级按钮_浏览文件夹() = 0;  // a button: its caption
    virtual Label& 标签_下载速度() = 0;
    virtual Label& 标签_下载进度() = 0;
    virtual Label& 标签3() = 0;
    virtual ProgressBar& 多功能条_下载进度() = 0;
    virtual Label& 超级按钮_下载() = 0;
    // Empty until there is something to say: why the download failed, or
    // that the server's file changed and is fetched again.
    virtual Label& 标签_下载提示() = 0;
    // What is made of the book once it is unpacked: UTF-8 text, an EPUB.
    virtual CheckBox& 选择框_转为UTF8() = 0;
    virtual CheckBox& 选择框_生成EPUB() = 0;

    // The window's title: the book's title, which names the downloaded file.
    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Destroys the window (its controls are gone afterwards).
    virtual void destroy() = 0;
};

}  // namespace kestrune::ui
