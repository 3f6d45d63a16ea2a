// The main window's controls, as every part of the program sees them.
//
// Code reads and writes the window through these interfaces, addressing each
// control by its name in the window (`controls.超级列表框1().appendRow()`).
// There are two implementations: the Qt widgets of src/gui and the in-memory
// controls of memory_controls.h (headless commands and tests). Every text is
// GBK; the Qt side converts at the widget.
//
// Thread rules (both implementations keep them):
//   * any thread may call any operation; the Qt side carries a worker's call
//     out on the window thread while the worker waits;
//   * an operation that changes a control does nothing when it is called from
//     a background task that a newer task of its lane has superseded (see
//     tasks.h), so an old listing never interleaves its rows with a new one;
//   * events are raised on the window thread (Qt) or, in memory, on the thread
//     that caused them once the controls' lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::ui {

// A colour as 0xRRGGBB.
using Rgb = std::uint32_t;

// Multi-column list view. Every cell holds text; rows and columns count from 0.
class ListView {
public:
    virtual ~ListView() = default;
    // Appends an empty row at the end; returns its index (-1 when the change
    // was refused because the calling task is superseded).
    virtual int appendRow() = 0;
    // Out-of-range row or column: nothing happens.
    virtual void setCell(int row, int column, const std::string& text) = 0;
    // Out-of-range row or column: empty text.
    virtual std::string cell(int row, int column) const = 0;
    virtual int rowCount() const = 0;
    // The current row, -1 when none.
    virtual int selectedRow() const = 0;
    // Makes row the current row and raises the row event when the current row
    // changed. An out-of-range row selects nothing and raises nothing.
    virtual void selectRow(int row) = 0;
    // Removes every row; afterwards no row is selected. Raises no event.
    virtual void deleteAllRows() = 0;
    virtual void setFocus() = 0;
    // The ninth column, 书源 (the sources a row of every source at once came
    // from), shown only while the list holds such a search; hidden, column 8
    // is out of range. Showing or hiding it keeps the rows.
    virtual void setSourceColumnShown(bool shown) { (void)shown; }
    virtual bool sourceColumnShown() const { return false; }
    // The rows' context menu: items(row) gives a row's entries (none: no
    // menu); chosen(row, index) runs on the window thread once the user
    // picked one. Empty functions: no menu.
    using RowMenuItems = std::function<std::vector<std::string>(int row)>;
    using RowMenuChosen = std::function<void(int row, int item)>;
    virtual void setRowMenu(RowMenuItems items, RowMenuChosen chosen) {
        (void)items;
        (void)chosen;
    }
};

// Editable drop-down combo box: a text field above a list of items, each with
// an integer value. Nothing done from code raises the item-selected event; only
// the user's choice of an item does.
class ComboBox {
public:
    virtual ~ComboBox() = default;
    // Removes every item and empties the text field.
    virtual void clear() = 0;
    // Appends an item. Adding items selects none of them.
    virtual void addItem(const std::string& text, long long value) = 0;
    virtual int itemCount() const = 0;
    // Out of range: empty text / 0.
    virtual std::string itemText(int index) const = 0;
    virtual long long itemValue(int index) const = 0;
    // Index of the selected item, -1 when none.
    virtual int selectedIndex() const = 0;
    // Selects item index (its text goes into the text field); -1 deselects and
    // keeps the text; another out-of-range index changes nothing.
    virtual void select(int index) = 0;
    // The text field, whatever put it there (a chosen item, typing, code).
    virtual std::string text() const = 0;
    // Sets the text field only: the selected index stays as it was.
    virtual void setText(const std::string& text) = 0;
};

class EditBox {
public:
    virtual ~EditBox() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setFocus() = 0;
};

// A label, a button's caption and the hyperlink label all offer this.
class Label {
public:
    virtual ~Label() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
    // The text colour, 0xRRGGBB.
    virtual Rgb textColor() const = 0;
    virtual void setTextColor(Rgb color) = 0;
};

// Shows a cover picture from PNG or JPEG bytes. Bytes that do not decode, or
// empty bytes, leave the box without a picture (see picture.h for the decoder).
class PictureBox {
public:
    virtual ~PictureBox() = default;
    virtual void setPicture(const std::string& bytes) = 0;
    virtual void clearPicture() = 0;
    // The bytes last set (empty after clearPicture).
    virtual std::string pictureBytes() const = 0;
    // Whether a picture is shown (the bytes decoded).
    virtual bool hasPicture() const = 0;
};

class Timer {
public:
    virtual ~Timer() = default;
    // A period > 0 starts the timer ticking every period milliseconds;
    // 0 stops it.
    virtual void setPeriod(int milliseconds) = 0;
    virtual int period() const = 0;
};

// The events of the main window. Each names the control that raises it.
enum class MainEventKind {
    windowCreated,        // main window, before it is shown
    closeRequested,       // main window
    sourceSelected,       // 组合框_小说书源: the user picked an item
    searchKeyPressed,     // 编辑框_搜索: a key was pressed (MainEvent::key)
    timerTick,            // 时钟1
    searchClicked,        // 搜索按钮
    categorySelected,     // 组合框_小说类别: the user picked an item
    pageSelected,         // 组合框_获取页码: the user picked an item
    nextPageClicked,      // 后一页
    previousPageClicked,  // 前一页
    rowChanged,           // 超级列表框1: the current row changed (user or code)
    downloadClicked,      // 按钮_下载
    updateLinkPressed,    // 超级链接框1: left mouse button pressed
};
inline constexpr int mainEventKindCount = 13;

// Key code of the Enter key in searchKeyPressed.
inline constexpr int keyEnter = 13;

struct MainEvent {
    MainEventKind kind;
    int key = 0;  // searchKeyPressed only: the key code (13 for Enter)
};

using MainEventHandler = std::function<void(const MainEvent&)>;

// The main window's controls by name.
class MainControls {
public:
    virtual ~MainControls() = default;

    virtual ListView& 超级列表框1() = 0;
    virtual Label& 标签_小说书源() = 0;
    virtual ComboBox& 组合框_小说书源() = 0;
    virtual Label& 标签_小说类别() = 0;
    virtual ComboBox& 组合框_小说类别() = 0;
    virtual Label& 标签_小说页码() = 0;
    virtual Label& 前一页() = 0;  // a button: its caption
    virtual ComboBox& 组合框_获取页码() = 0;
    virtual Label& 后一页() = 0;
    virtual EditBox& 编辑框_搜索() = 0;
    virtual ComboBox& 组合框_搜索自定义() = 0;
    virtual Label& 搜索按钮() = 0;
    virtual Label& 按钮_下载() = 0;
    virtual EditBox& 编辑框_搜索显示框() = 0;
    virtual PictureBox& 图片框1() = 0;
    virtual Label& 标签_书名() = 0;
    virtual EditBox& 编辑框_小说书名() = 0;
    virtual Label& 标签_简介() = 0;
    virtual EditBox& 编辑框_简介() = 0;
    virtual Label& 标签_作者() = 0;
    virtual EditBox& 编辑框_作者() = 0;
    virtual Label& 标签_说明() = 0;
    virtual Label& 超级链接框1() = 0;
    virtual Timer& 时钟1() = 0;

    // Where the window's events go (the app's routing). Set once, before the
    // window is created.
    virtual void setEventHandler(MainEventHandler handler) = 0;
};

}  // namespace kestrune::ui
