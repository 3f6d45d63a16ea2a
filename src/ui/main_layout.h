// The main window's layout: every control with its name, kind, place and the
// event it raises, and the result list's columns. The Qt window and the
// in-memory controls are both built from this one table.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ui/controls.h"

namespace kestrune::ui {

enum class ControlKind { listView, label, comboBox, button, editBox, multiLineEditBox, pictureBox, hyperlink, timer };

// The controls, in the order they are laid out (the index into the table).
enum class MainControl {
    超级列表框1,
    标签_小说书源,
    组合框_小说书源,
    标签_小说类别,
    组合框_小说类别,
    标签_小说页码,
    前一页,
    组合框_获取页码,
    后一页,
    编辑框_搜索,
    组合框_搜索自定义,
    搜索按钮,
    按钮_下载,
    编辑框_搜索显示框,
    图片框1,
    标签_书名,
    编辑框_小说书名,
    标签_简介,
    编辑框_简介,
    标签_作者,
    编辑框_作者,
    标签_说明,
    超级链接框1,
    时钟1,
};
inline constexpr int kMainControlCount = 24;

struct ControlLayout {
    MainControl id;
    const char* name;  // UTF-8; also the widget's object name
    ControlKind kind;
    int left, top, width, height;
    // What the control raises when the user acts on it (a click, a key, a
    // pick from a combo box's list, a tick); none for captions and the
    // search-scope box, which has no event of its own.
    std::optional<MainEventKind> event;
};

inline constexpr int kMainWindowLeft = 50;
inline constexpr int kMainWindowTop = 50;
inline constexpr int kMainWindowWidth = 681;
inline constexpr int kMainWindowHeight = 689;
// ASCII, so GBK and UTF-8 alike.
inline constexpr const char* kMainWindowTitle = "Kestrune  by Quorvel";

inline constexpr std::array<ControlLayout, kMainControlCount> kMainWindowLayout = {{
    {MainControl::超级列表框1, "超级列表框1", ControlKind::listView, 14, 8, 645, 230, MainEventKind::rowChanged},
    {MainControl::标签_小说书源, "标签_小说书源", ControlKind::label, 15, 244, 30, 23, std::nullopt},
    {MainControl::组合框_小说书源, "组合框_小说书源", ControlKind::comboBox, 47, 243, 84, 20,
     MainEventKind::sourceSelected},
    {MainControl::标签_小说类别, "标签_小说类别", ControlKind::label, 143, 243, 30, 24, std::nullopt},
    {MainControl::组合框_小说类别, "组合框_小说类别", ControlKind::comboBox, 174, 243, 90, 20,
     MainEventKind::categorySelected},
    {MainControl::标签_小说页码, "标签_小说页码", ControlKind::label, 268, 243, 31, 24, std::nullopt},
    {MainControl::前一页, "前一页", ControlKind::button, 299, 243, 24, 24, MainEventKind::previousPageClicked},
    {MainControl::组合框_获取页码, "组合框_获取页码", ControlKind::comboBox, 325, 243, 43, 20,
     MainEventKind::pageSelected},
    {MainControl::后一页, "后一页", ControlKind::button, 369, 243, 24, 24, MainEventKind::nextPageClicked},
    {MainControl::编辑框_搜索, "编辑框_搜索", ControlKind::editBox, 396, 245, 89, 20, MainEventKind::searchKeyPressed},
    {MainControl::组合框_搜索自定义, "组合框_搜索自定义", ControlKind::comboBox, 488, 243, 89, 20, std::nullopt},
    {MainControl::搜索按钮, "搜索按钮", ControlKind::button, 590, 240, 32, 28, MainEventKind::searchClicked},
    {MainControl::按钮_下载, "按钮_下载", ControlKind::button, 628, 240, 32, 28, MainEventKind::downloadClicked},
    {MainControl::编辑框_搜索显示框, "编辑框_搜索显示框", ControlKind::editBox, 16, 273, 360, 24, std::nullopt},
    {MainControl::图片框1, "图片框1", ControlKind::pictureBox, 17, 307, 239, 349, std::nullopt},
    {MainControl::标签_书名, "标签_书名", ControlKind::label, 278, 308, 64, 16, std::nullopt},
    {MainControl::编辑框_小说书名, "编辑框_小说书名", ControlKind::editBox, 342, 307, 230, 20, std::nullopt},
    {MainControl::标签_简介, "标签_简介", ControlKind::label, 278, 342, 64, 16, std::nullopt},
    {MainControl::编辑框_简介, "编辑框_简介", ControlKind::multiLineEditBox, 342, 334, 320, 192, std::nullopt},
    {MainControl::标签_作者, "标签_作者", ControlKind::label, 278, 534, 64, 16, std::nullopt},
    {MainControl::编辑框_作者, "编辑框_作者", ControlKind::editBox, 342, 533, 180, 20, std::nullopt},
    {MainControl::标签_说明, "标签_说明", ControlKind::label, 279, 553, 385, 87, std::nullopt},
    {MainControl::超级链接框1, "超级链接框1", ControlKind::hyperlink, 598, 635, 80, 24,
     MainEventKind::updateLinkPressed},
    {MainControl::时钟1, "时钟1", ControlKind::timer, 488, 136, 48, 40, MainEventKind::timerTick},
}};

constexpr const ControlLayout& layoutOf(MainControl control) { return kMainWindowLayout[static_cast<int>(control)]; }

// The result list's columns. Width 0: present (other code reads the cells
// back) but never seen.
inline constexpr int kResultColumnCount = 8;
struct ListColumn {
    std::string title;  // GBK
    int width;
    bool centred;
};
const std::array<ListColumn, kResultColumnCount>& resultListColumns();

}  // namespace kestrune::ui
