// The download window: a small modeless window of Qt widgets laid out from
// the download window's table, exposed as ui::DownloadControls. Object names
// are the control names.
#pragma once

#include <QCheckBox>
#include <QProgressBar>
#include <QWidget>

#include <array>
#include <memory>

#include "gui/qt_controls.h"
#include "ui/download_controls.h"
// moc cannot read the layout table's enumerators (non-ASCII names).
#ifndef Q_MOC_RUN
#include "ui/download_layout.h"
#endif

namespace kestrune::gui {

// Adapts a QProgressBar to ui::ProgressBar. It holds the widget without owning it; the widget is a
// child of the window, which deletes it.
class QtProgressBar final : public ui::ProgressBar {
public:
    explicit QtProgressBar(QProgressBar* bar) : bar_(bar) {}
    void setPosition(int position) override;
    int position() const override;

private:
    QProgressBar* bar_;
};

// Adapts a QCheckBox to ui::CheckBox, holding it without owning it, as QtProgressBar does.
class QtCheckBox final : public ui::CheckBox {
public:
    explicit QtCheckBox(QCheckBox* box) : box_(box) {}
    std::string text() const override;
    void setText(const std::string& text) override;
    bool checked() const override;
    void setChecked(bool checked) override;

private:
    QCheckBox* box_;
};

// Each named accessor returns the interface stored at its control's slot in the array for that
// kind. The layout table must give every accessed control the matching kind, or the accessor
// dereferences an empty entry.
class DownloadWindow final : public QWidget, public ui::DownloadControls {
    Q_OBJECT

public:
    DownloadWindow(QWidget* owner, ui::DownloadEventHandler handler);
    ~DownloadWindow() override;

    ui::Label& 标签1() override { return label(ui::DownloadControl::标签1); }
    ui::EditBox& 编辑框_下载地址() override { return edit(ui::DownloadControl::编辑框_下载地址); }
    ui::Timer& 时钟1() override { return *timer_; }
    ui::Label& 标签2() override { return label(ui::DownloadControl::标签2); }
    ui::EditBox& 编辑框_存放目录() override { return edit(ui::DownloadControl::编辑框_存放目录); }
    // The 超级按钮 controls are push buttons, exposed through Label for their text.
    ui::Label& 超级按钮_浏览文件夹() override { return label(ui::DownloadControl::超级按钮_浏览文件夹); }
    ui::Label& 标签_下载速度() override { return label(ui::DownloadControl::标签_下载速度); }
    ui::Label& 标签_下载进度() override { return label(ui::DownloadControl::标签_下载进度); }
    ui::Label& 标签3() override { return label(ui::DownloadControl::标签3); }
    ui::ProgressBar& 多功能条_下载进度() override { return *bar_; }
    ui::Label& 超级按钮_下载() override { return label(ui::DownloadControl::超级按钮_下载); }
    ui::Label& 标签_下载提示() override { return label(ui::DownloadControl::标签_下载提示); }
    ui::CheckBox& 选择框_转为UTF8() override { return *checkBoxes_[slot(ui::DownloadControl::选择框_转为UTF8)]; }
    ui::CheckBox& 选择框_生成EPUB() override { return *checkBoxes_[slot(ui::DownloadControl::选择框_生成EPUB)]; }

    std::string title() const override;
    void setTitle(const std::string& title) override;
    // Hides the window and deletes it once control is back in the event loop.
    void destroy() override;

    // Raises an event of the window.
    void raiseEvent(ui::DownloadEventKind event);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class Interface>
    using ByControl = std::array<std::unique_ptr<Interface>, ui::kDownloadControlCount>;
    static int slot(ui::DownloadControl control) { return static_cast<int>(control); }
    ui::Label& label(ui::DownloadControl control) const { return *labels_[slot(control)]; }
    ui::EditBox& edit(ui::DownloadControl control) const { return *edits_[slot(control)]; }

    // Copied before each call so the handler may destroy the window; destroy sets it empty.
    ui::DownloadEventHandler handler_;
    ByControl<ui::Label> labels_;
    ByControl<ui::EditBox> edits_;
    ByControl<QtCheckBox> checkBoxes_;
    std::unique_ptr<QtProgressBar> bar_;
    std::unique_ptr<QtTimer> timer_;
    // Set once, by destroy; raiseEvent and destroy check it first.
    bool destroyed_ = false;
};

}  // namespace kestrune::gui
