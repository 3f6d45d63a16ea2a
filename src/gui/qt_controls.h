// The src/ui control interfaces over Qt widgets.
//
// Every operation runs on the window thread: called there it goes direct;
// called from a worker it is carried out by the window thread
// (BlockingQueuedConnection) while the worker waits. The window thread
// serves such calls between events, inside processEvents and while a modal
// message box is open. A change asked for by a superseded background task is
// dropped on the window thread, so it cannot slip in after the newer task's.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <utility>

#include "ui/controls.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QTreeWidget;
class QAbstractButton;

namespace kestrune::gui {

// GBK <-> QString: the only place texts change encoding for the window.
QString toQString(const std::string& gbk);
std::string fromQString(const QString& text);

// Runs f on the thread of context, waiting for it.
void runOnWindowThread(QObject* context, const std::function<void()>& f);

// Runs a change on the window thread unless the calling task is superseded.
void changeOnWindowThread(QObject* context, const std::function<void()>& f);

template <class T, class F>
T readOnWindowThread(QObject* context, F f) {
    T result{};
    runOnWindowThread(context, [&] { result = f(); });
    return result;
}

class QtListView final : public ui::ListView {
public:
    explicit QtListView(QTreeWidget* tree) : tree_(tree) {}
    int appendRow() override;
    void setCell(int row, int column, const std::string& text) override;
    std::string cell(int row, int column) const override;
    int rowCount() const override;
    int selectedRow() const override;
    void selectRow(int row) override;
    void deleteAllRows() override;
    void setFocus() override;
    void setSourceColumnShown(bool shown) override;
    bool sourceColumnShown() const override;
    void setRowMenu(RowMenuItems items, RowMenuChosen chosen) override;

private:
    int columns() const;
    QTreeWidget* tree_;
    QMetaObject::Connection rowMenu_;
};

class QtComboBox final : public ui::ComboBox {
public:
    explicit QtComboBox(QComboBox* combo) : combo_(combo) {}
    void clear() override;
    void addItem(const std::string& text, long long value) override;
    int itemCount() const override;
    std::string itemText(int index) const override;
    long long itemValue(int index) const override;
    int selectedIndex() const override;
    void select(int index) override;
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    QComboBox* combo_;
};

// Shows a new text from its start; then, given one, textShown runs (on the
// window thread) to fit the box to what it now shows.
class QtLineEdit final : public ui::EditBox {
public:
    explicit QtLineEdit(QLineEdit* edit, std::function<void(QLineEdit&)> textShown = {})
        : edit_(edit), textShown_(std::move(textShown)) {}
    std::string text() const override;
    void setText(const std::string& text) override;
    void setFocus() override;

private:
    QLineEdit* edit_;
    std::function<void(QLineEdit&)> textShown_;
};

// A multi-line edit box: lines are "\r\n" inside the program, "\n" in Qt.
class QtTextEdit final : public ui::EditBox {
public:
    explicit QtTextEdit(QPlainTextEdit* edit) : edit_(edit) {}
    std::string text() const override;
    void setText(const std::string& text) override;
    void setFocus() override;

private:
    QPlainTextEdit* edit_;
};

// A label, a hyperlink label or a button's caption. The text is kept as it
// was set (GBK, "\r\n" lines) and shown with "\n" lines.
class QtLabel final : public ui::Label {
public:
    explicit QtLabel(QWidget* widget) : widget_(widget) {}
    std::string text() const override;
    void setText(const std::string& text) override;
    ui::Rgb textColor() const override;
    void setTextColor(ui::Rgb color) override;

private:
    QWidget* widget_;
    std::string text_;   // touched on the window thread only
    ui::Rgb color_ = 0;  // likewise
};

class QtPictureBox final : public ui::PictureBox {
public:
    explicit QtPictureBox(QLabel* label) : label_(label) {}
    void setPicture(const std::string& bytes) override;
    void clearPicture() override;
    std::string pictureBytes() const override;
    bool hasPicture() const override;

private:
    QLabel* label_;
    std::string bytes_;  // window thread only
    bool shown_ = false;
};

class QtTimer final : public ui::Timer {
public:
    explicit QtTimer(QTimer* timer) : timer_(timer) {}
    void setPeriod(int milliseconds) override;
    int period() const override;

private:
    QTimer* timer_;
};

}  // namespace kestrune::gui
