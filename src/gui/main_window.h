// The main window: Qt widgets laid out as the program's main window, exposed
// to the rest of the program as ui::MainControls. Object names are the
// control names.
#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "gui/qt_controls.h"
#include "ui/controls.h"
// moc cannot read the layout table's enumerators (non-ASCII names).
#ifndef Q_MOC_RUN
#include "ui/main_layout.h"
#endif

class QLabel;
class QTreeWidgetItem;

namespace kestrune::health {
struct StepReport;
}
namespace kestrune::sources {
class Session;
}

namespace kestrune::gui {

class SourceCheckDialog;

class MainWindow final : public QWidget, public ui::MainControls {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    ui::ListView& 超级列表框1() override { return *list_; }
    ui::Label& 标签_小说书源() override { return label(ui::MainControl::标签_小说书源); }
    ui::ComboBox& 组合框_小说书源() override { return combo(ui::MainControl::组合框_小说书源); }
    ui::Label& 标签_小说类别() override { return label(ui::MainControl::标签_小说类别); }
    ui::ComboBox& 组合框_小说类别() override { return combo(ui::MainControl::组合框_小说类别); }
    ui::Label& 标签_小说页码() override { return label(ui::MainControl::标签_小说页码); }
    ui::Label& 前一页() override { return label(ui::MainControl::前一页); }
    ui::ComboBox& 组合框_获取页码() override { return combo(ui::MainControl::组合框_获取页码); }
    ui::Label& 后一页() override { return label(ui::MainControl::后一页); }
    ui::EditBox& 编辑框_搜索() override { return edit(ui::MainControl::编辑框_搜索); }
    ui::ComboBox& 组合框_搜索自定义() override { return combo(ui::MainControl::组合框_搜索自定义); }
    ui::Label& 搜索按钮() override { return label(ui::MainControl::搜索按钮); }
    ui::Label& 按钮_下载() override { return label(ui::MainControl::按钮_下载); }
    ui::EditBox& 编辑框_搜索显示框() override { return edit(ui::MainControl::编辑框_搜索显示框); }
    ui::PictureBox& 图片框1() override { return *picture_; }
    ui::Label& 标签_书名() override { return label(ui::MainControl::标签_书名); }
    ui::EditBox& 编辑框_小说书名() override { return edit(ui::MainControl::编辑框_小说书名); }
    ui::Label& 标签_简介() override { return label(ui::MainControl::标签_简介); }
    ui::EditBox& 编辑框_简介() override { return edit(ui::MainControl::编辑框_简介); }
    ui::Label& 标签_作者() override { return label(ui::MainControl::标签_作者); }
    ui::EditBox& 编辑框_作者() override { return edit(ui::MainControl::编辑框_作者); }
    ui::Label& 标签_说明() override { return label(ui::MainControl::标签_说明); }
    ui::Label& 超级链接框1() override { return label(ui::MainControl::超级链接框1); }
    ui::Timer& 时钟1() override { return *timer_; }

    void setEventHandler(ui::MainEventHandler handler) override;
    // Raises an event of the window on the window thread (the created event, for one).
    void raiseEvent(const ui::MainEvent& event);

    // The session the window's own links work in: the source check and
    // 书源设置 (with its 演示书源 notice), which appear once it is given.
    void setSession(sources::Session& session);

    // The book sources' health check, beside 检查更新 though not one of the
    // window's controls: the link "检查书源" below it runs the check off the
    // window thread and shows the report in a dialog (SourceCheckDialog).
    // A press while a check runs, or before the window has a session, is
    // ignored.
    static constexpr const char* kSourceCheckLinkName = "超级链接框_检查书源";
    bool sourceCheckRunning() const { return sourceCheckRunning_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildSourceCheckLink();
    void startSourceCheck();
    void showSourceCheckReport(const std::vector<health::StepReport>& steps);
    // Each control's interface, at its index in the layout table (null where
    // the control is of another kind).
    template <class Interface>
    using ByControl = std::array<std::unique_ptr<Interface>, ui::kMainControlCount>;
    static int slot(ui::MainControl control) { return static_cast<int>(control); }
    ui::Label& label(ui::MainControl control) const { return *labels_[slot(control)]; }
    ui::ComboBox& combo(ui::MainControl control) const { return *combos_[slot(control)]; }
    ui::EditBox& edit(ui::MainControl control) const { return *edits_[slot(control)]; }

    ui::MainEventHandler handler_;
    std::unique_ptr<QtListView> list_;
    ByControl<ui::Label> labels_;
    ByControl<ui::ComboBox> combos_;
    ByControl<ui::EditBox> edits_;
    std::unique_ptr<QtPictureBox> picture_;
    std::unique_ptr<QtTimer> timer_;
    QSet<QObject*> comboEdits_;
    QWidget* searchEdit_ = nullptr;
    QWidget* updateLink_ = nullptr;

    // What a check's worker reports to: the window while it lives, then null.
    struct SourceCheckRelay;
    std::shared_ptr<SourceCheckRelay> sourceCheckRelay_;
    QLabel* sourceCheckLink_ = nullptr;
    sources::Session* session_ = nullptr;
    bool sourceCheckRunning_ = false;
    QPointer<SourceCheckDialog> sourceCheckDialog_;
};

}  // namespace kestrune::gui
