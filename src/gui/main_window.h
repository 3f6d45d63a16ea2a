// The main window: Qt widgets laid out as the program's main window, exposed
// to the rest of the program as ui::MainControls. Object names are the
// control names.
#pragma once

#include <QSet>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "gui/qt_controls.h"
#include "ui/controls.h"

class QTreeWidgetItem;

namespace kestrune::gui {

class MainWindow final : public QWidget, public ui::MainControls {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    ui::ListView& 超级列表框1() override { return *list_; }
    ui::Label& 标签_小说书源() override { return label("标签_小说书源"); }
    ui::ComboBox& 组合框_小说书源() override { return combo("组合框_小说书源"); }
    ui::Label& 标签_小说类别() override { return label("标签_小说类别"); }
    ui::ComboBox& 组合框_小说类别() override { return combo("组合框_小说类别"); }
    ui::Label& 标签_小说页码() override { return label("标签_小说页码"); }
    ui::Label& 前一页() override { return label("前一页"); }
    ui::ComboBox& 组合框_获取页码() override { return combo("组合框_获取页码"); }
    ui::Label& 后一页() override { return label("后一页"); }
    ui::EditBox& 编辑框_搜索() override { return edit("编辑框_搜索"); }
    ui::ComboBox& 组合框_搜索自定义() override { return combo("组合框_搜索自定义"); }
    ui::Label& 搜索按钮() override { return label("搜索按钮"); }
    ui::Label& 按钮_下载() override { return label("按钮_下载"); }
    ui::EditBox& 编辑框_搜索显示框() override { return edit("编辑框_搜索显示框"); }
    ui::PictureBox& 图片框1() override { return *picture_; }
    ui::Label& 标签_书名() override { return label("标签_书名"); }
    ui::EditBox& 编辑框_小说书名() override { return edit("编辑框_小说书名"); }
    ui::Label& 标签_简介() override { return label("标签_简介"); }
    ui::EditBox& 编辑框_简介() override { return edit("编辑框_简介"); }
    ui::Label& 标签_作者() override { return label("标签_作者"); }
    ui::EditBox& 编辑框_作者() override { return edit("编辑框_作者"); }
    ui::Label& 标签_说明() override { return label("标签_说明"); }
    ui::Label& 超级链接框1() override { return label("超级链接框1"); }
    ui::Timer& 时钟1() override { return *timer_; }

    void setEventHandler(ui::MainEventHandler handler) override;
    // Raises an event of the window on the window thread (the created event, for one).
    void raiseEvent(const ui::MainEvent& event);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    ui::Label& label(const char* name) const { return *labels_.at(name); }
    ui::ComboBox& combo(const char* name) const { return *combos_.at(name); }
    ui::EditBox& edit(const char* name) const { return *edits_.at(name); }

    ui::MainEventHandler handler_;
    std::unique_ptr<QtListView> list_;
    std::map<std::string, std::unique_ptr<ui::Label>> labels_;
    std::map<std::string, std::unique_ptr<ui::ComboBox>> combos_;
    std::map<std::string, std::unique_ptr<ui::EditBox>> edits_;
    std::unique_ptr<QtPictureBox> picture_;
    std::unique_ptr<QtTimer> timer_;
    QSet<QObject*> comboEdits_;
    QWidget* searchEdit_ = nullptr;
    QWidget* updateLink_ = nullptr;
};

}  // namespace kestrune::gui
