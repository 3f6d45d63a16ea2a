// The download window's layout: every control with its name, kind, place and
// the event it raises. The Qt window and the in-memory window are both built
// from this table.
#pragma once

#include <array>
#include <optional>

#include "ui/download_controls.h"

namespace kestrune::ui {

enum class DownloadControl {
    标签1,
    编辑框_下载地址,
    时钟1,
    标签2,
    编辑框_存放目录,
    超级按钮_浏览文件夹,
    标签_下载速度,
    标签_下载进度,
    标签3,
    多功能条_下载进度,
    超级按钮_下载,
    标签_下载提示,
    选择框_转为UTF8,
    选择框_生成EPUB,
};
inline constexpr int kDownloadControlCount = 14;

enum class DownloadControlKind { label, editBox, timer, button, progressBar, checkBox };

struct DownloadControlLayout {
    DownloadControl id;
    const char* name;  // UTF-8; also the widget's object name
    DownloadControlKind kind;
    int left, top, width, height;
    std::optional<DownloadEventKind> event;
};

inline constexpr int kDownloadWindowLeft = 50;
inline constexpr int kDownloadWindowTop = 50;
inline constexpr int kDownloadWindowWidth = 424;
inline constexpr int kDownloadWindowHeight = 212;

inline constexpr std::array<DownloadControlLayout, kDownloadControlCount> kDownloadWindowLayout = {{
    {DownloadControl::标签1, "标签1", DownloadControlKind::label, 16, 16, 56, 23, std::nullopt},
    {DownloadControl::编辑框_下载地址, "编辑框_下载地址", DownloadControlKind::editBox, 72, 18, 272, 20, std::nullopt},
    {DownloadControl::时钟1, "时钟1", DownloadControlKind::timer, 360, 16, 40, 24, DownloadEventKind::timerTick},
    {DownloadControl::标签2, "标签2", DownloadControlKind::label, 16, 64, 56, 23, std::nullopt},
    {DownloadControl::编辑框_存放目录, "编辑框_存放目录", DownloadControlKind::editBox, 72, 66, 272, 20, std::nullopt},
    {DownloadControl::超级按钮_浏览文件夹, "超级按钮_浏览文件夹", DownloadControlKind::button, 359, 64, 48, 23,
     DownloadEventKind::browseClicked},
    {DownloadControl::标签_下载速度, "标签_下载速度", DownloadControlKind::label, 72, 89, 144, 23, std::nullopt},
    {DownloadControl::标签_下载进度, "标签_下载进度", DownloadControlKind::label, 224, 89, 130, 23, std::nullopt},
    {DownloadControl::标签3, "标签3", DownloadControlKind::label, 16, 112, 56, 23, std::nullopt},
    {DownloadControl::多功能条_下载进度, "多功能条_下载进度", DownloadControlKind::progressBar, 72, 116, 272, 16,
     std::nullopt},
    {DownloadControl::超级按钮_下载, "超级按钮_下载", DownloadControlKind::button, 359, 112, 48, 23,
     DownloadEventKind::downloadClicked},
    // Below the bar, the width of the window: why a download failed (in two
    // lines when long), or that the server's file changed.
    {DownloadControl::标签_下载提示, "标签_下载提示", DownloadControlKind::label, 16, 138, 392, 46, std::nullopt},
    // Below it, what is made of the book after unpacking (remembered).
    {DownloadControl::选择框_转为UTF8, "选择框_转为UTF8", DownloadControlKind::checkBox, 72, 186, 120, 20,
     DownloadEventKind::bookOptionClicked},
    {DownloadControl::选择框_生成EPUB, "选择框_生成EPUB", DownloadControlKind::checkBox, 200, 186, 120, 20,
     DownloadEventKind::bookOptionClicked},
}};

constexpr const DownloadControlLayout& layoutOf(DownloadControl control) {
    return kDownloadWindowLayout[static_cast<int>(control)];
}

}  // namespace kestrune::ui
