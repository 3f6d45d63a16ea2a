// The in-memory controls the two in-memory windows are made of. One Hub per
// window: its mutex serialises every call on every control of the window,
// and its handler receives the window's events, raised on the calling thread
// once the mutex is released.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/picture.h"
#include "ui/controls.h"
#include "ui/main_layout.h"
#include "ui/tasks.h"

namespace kestrune::ui::memory {

// Each list row stores columnCount + 1 cells. The extra cell, at index columnCount, holds the 书源
// column.
constexpr int columnCount = kResultColumnCount;

// The shared lock and event outlet of one MemoryControls.
struct Hub {
    // Not recursive: a control method must never call another locking method while it holds this
    // mutex. That is why events are raised only after it is released.
    mutable std::mutex mutex;
    MainEventHandler handler;
    // Empty until a list view, or an edit box given an id, takes the focus. Focus is never cleared
    // here.
    std::optional<MainControl> focused;

    // Copies the handler under the lock and calls the copy outside it. A handler that calls the
    // controls then cannot deadlock, and replacing the handler mid-call does not destroy the one
    // running.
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
        // While the current task is superseded, no row is added and -1 comes back instead of an
        // index.
        if (!mayChangeControls()) return -1;
        // Every row gets columnCount + 1 empty cells whether or not the source column is shown, so
        // showing it later needs no resize.
        rows_.emplace_back(columnCount + 1);
        return static_cast<int>(rows_.size()) - 1;
    }
    void setCell(int row, int column, const std::string& text) override {
        std::lock_guard lock(hub_.mutex);
        // Writes to the source cell (column == columnCount) are dropped while that column is
        // hidden, because valid() leaves it out. Bad indexes are dropped silently.
        if (!mayChangeControls() || !valid(row, column)) return;
        rows_[row][column] = text;
    }
    std::string cell(int row, int column) const override {
        std::lock_guard lock(hub_.mutex);
        // Reads out of range, or of the hidden source cell, give an empty string.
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
            // Returns without raising anything if the task is superseded, the row is out of range,
            // or the row is already selected. Selecting the current row again raises no event.
            if (!mayChangeControls() || row < 0 || row >= static_cast<int>(rows_.size()) || row == selected_) return;
            selected_ = row;
        }
        // Raised after the lock is released. This relies on the layout table giving this list
        // view's id an event.
        hub_.raise({*layoutOf(id_).event});
    }
    // Resets the selection to -1 without raising an event. Whether the source column is shown
    // stays as it was.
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
    void setSourceColumnShown(bool shown) override {
        std::lock_guard lock(hub_.mutex);
        // Nothing happens when the state does not change, so showing an already shown column keeps
        // its texts.
        if (!mayChangeControls() || shown == sourceColumn_) return;
        sourceColumn_ = shown;
        // A column that goes takes its texts with it.
        if (!shown)
            for (auto& row : rows_) row[columnCount].clear();
    }
    bool sourceColumnShown() const override {
        std::lock_guard lock(hub_.mutex);
        return sourceColumn_;
    }

private:
    // The upper column bound depends on sourceColumn_. With the column hidden, only 0 to
    // columnCount - 1 are valid; shown, columnCount is valid too.
    bool valid(int row, int column) const {
        return row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 &&
               column < columnCount + (sourceColumn_ ? 1 : 0);
    }

    Hub& hub_;
    MainControl id_;
    std::vector<std::vector<std::string>> rows_;  // every row has room for the 书源 column
    int selected_ = -1;
    bool sourceColumn_ = false;
};

class MemoryComboBox final : public ComboBox {
public:
    // The item-selected event comes from the layout table once, at construction. A combo box whose
    // entry has no event raises nothing on userSelect.
    MemoryComboBox(Hub& hub, MainControl id) : hub_(hub), event_(layoutOf(id).event) {}

    // Empties the items, the selection and the edit text together.
    void clear() override {
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls()) return;
        items_.clear();
        selected_ = -1;
        text_.clear();
    }
    // Duplicate texts and values are kept as separate items.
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
        // An out-of-range index gives 0, which cannot be told apart from an item stored with value
        // 0.
        return valid(index) ? items_[index].value : 0;
    }
    int selectedIndex() const override {
        std::lock_guard lock(hub_.mutex);
        return selected_;
    }
    void select(int index) override {
        std::lock_guard lock(hub_.mutex);
        // Program selection never raises the item-selected event; only userSelect does. An invalid
        // index other than -1 is ignored.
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

    // Not gated by mayChangeControls, since it is the user acting, not a task. An out-of-range
    // index changes nothing and raises nothing. A valid one raises the event even when it was
    // already selected.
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
    // The caller must hold hub.mutex. -1 clears the selection but keeps text_; a valid index
    // copies that item's text into text_.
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
    // id: the control that takes the focus (nullopt: one that never does).
    explicit MemoryEditBox(Hub& hub, std::optional<MainControl> id = std::nullopt) : hub_(hub), id_(id) {}
    std::string text() const override {
        std::lock_guard lock(hub_.mutex);
        return text_;
    }
    void setText(const std::string& text) override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls()) text_ = text;
    }
    // A box built without an id ignores setFocus, so hub.focused keeps naming the previous
    // control.
    void setFocus() override {
        std::lock_guard lock(hub_.mutex);
        if (mayChangeControls() && id_) hub_.focused = id_;
    }

private:
    Hub& hub_;
    std::optional<MainControl> id_;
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
        // Only the low 24 bits are kept: setting 0x12345678 stores 0x345678.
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
    // When the task is superseded, the decode still runs and its result is thrown away.
    void setPicture(const std::string& bytes) override {
        // Decode outside the lock: a large picture must not hold up the others.
        std::optional<picture::DecodedPicture> decoded = picture::decodePicture(bytes);
        std::lock_guard lock(hub_.mutex);
        if (!mayChangeControls()) return;
        bytes_ = bytes;
        // The bytes are stored even if they do not decode. Then size_ stays empty, so hasPicture()
        // is false while pictureBytes() still returns the bytes.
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
        // True only for a picture that decoded, not just for stored bytes.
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
        // Zero and negative periods are stored as 0, so setPeriod(-20) leaves period() at 0.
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

}  // namespace kestrune::ui::memory
