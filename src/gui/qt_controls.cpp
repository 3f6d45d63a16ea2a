/*
 * Adapts Qt widgets to the src/ui control interfaces so that code on any thread can read and
 * change the window. Every operation goes through runOnWindowThread, which runs a lambda directly
 * on the window thread or, from a worker, hands it to the window thread and waits for it. Changes
 * go through changeOnWindowThread, which also drops the lambda when the calling task has been
 * superseded. Texts cross the boundary through toQString and fromQString (GBK in the program,
 * UTF-16 in Qt), and multi-line texts also switch between "\r\n" and "\n" line ends.
 */
#include "gui/qt_controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include "picture/picture.h"
#include "text/gbk.h"
#include "ui/tasks.h"

namespace kestrune::gui {

namespace {

// Number of list columns without the optional source column. When shown, that column has index
// columnCount, so valid columns run from 0 to 8.
constexpr int columnCount = 8;

// Normalizes first so that existing "\r\n" pairs are not doubled: "a\r\nb\nc" becomes "a\nb\nc"
// and then "a\r\nb\r\nc".
std::string crlfLines(std::string_view text) {
    return text::replaceAll(text::replaceAll(text, "\r\n", "\n"), "\n", "\r\n");
}
// Takes a GBK text with "\r\n" lines to the "\n" lines that Qt widgets show.
QString displayLines(const std::string& gbk) { return toQString(text::replaceAll(gbk, "\r\n", "\n")); }

}  // namespace

// Converts GBK to UTF-16 and builds the QString from those code units.
QString toQString(const std::string& gbk) {
    const std::u16string utf16 = text::utf16FromGbk(gbk);
    return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

// Passes Qt's UTF-16 buffer straight to the converter; size() counts UTF-16 code units, which is
// the length the view expects.
std::string fromQString(const QString& text) {
    return text::gbkFromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

// The same-thread check is required because a BlockingQueuedConnection to the caller's own thread
// would wait on itself. f is captured by reference across threads, which holds because the caller
// blocks until f has run.
void runOnWindowThread(QObject* context, const std::function<void()>& f) {
    if (QThread::currentThread() == context->thread()) {
        f();
    } else {
        QMetaObject::invokeMethod(
            context, [&f] { f(); }, Qt::BlockingQueuedConnection);
    }
}

void changeOnWindowThread(QObject* context, const std::function<void()>& f) {
    // The task is taken on the calling thread before the hop and tested on the window thread just
    // before the change lands. A task superseded while its call waited in the queue therefore
    // changes nothing. With no current task, the change always runs.
    const ui::TaskToken* task = ui::currentTask();
    runOnWindowThread(context, [&] {
        if (task == nullptr || !task->superseded()) f();
    });
}

// ---- list view ---------------------------------------------------------------------

int QtListView::appendRow() {
    // Stays -1 when the change is dropped for a superseded task, so such callers get -1 rather
    // than a row.
    int index = -1;
    changeOnWindowThread(tree_, [&] {
        auto* item = new QTreeWidgetItem(tree_);
        // Columns 1 to 5 are centred; column 0 and columns 6 onward keep the default alignment.
        for (int column = 1; column <= 5; ++column) item->setTextAlignment(column, Qt::AlignCenter);
        index = tree_->indexOfTopLevelItem(item);
    });
    return index;
}

int QtListView::columns() const {
    // Counts the tree's real columns, 8 or 9 depending on the source column; sourceColumnShown
    // relies on this.
    return readOnWindowThread<int>(tree_, [&] { return tree_->columnCount(); });
}

void QtListView::setCell(int row, int column, const std::string& text) {
    // A quick bound on the calling thread against the widest layout (9 columns). The exact check
    // against the tree's current column count happens on the window thread.
    if (column < 0 || column >= columnCount + 1) return;
    changeOnWindowThread(tree_, [&] {
        if (column >= tree_->columnCount()) return;
        // A row with no item is ignored.
        if (QTreeWidgetItem* item = tree_->topLevelItem(row)) item->setText(column, toQString(text));
    });
}

std::string QtListView::cell(int row, int column) const {
    // Out-of-range columns and rows read as an empty string, using the same two-stage bound as
    // setCell.
    if (column < 0 || column >= columnCount + 1) return {};
    return readOnWindowThread<std::string>(tree_, [&] {
        QTreeWidgetItem* item = column < tree_->columnCount() ? tree_->topLevelItem(row) : nullptr;
        return item ? fromQString(item->text(column)) : std::string();
    });
}

int QtListView::rowCount() const {
    return readOnWindowThread<int>(tree_, [&] { return tree_->topLevelItemCount(); });
}

int QtListView::selectedRow() const {
    return readOnWindowThread<int>(tree_, [&] {
        QTreeWidgetItem* item = tree_->currentItem();
        // -1 when no item is current.
        return item ? tree_->indexOfTopLevelItem(item) : -1;
    });
}

void QtListView::selectRow(int row) {
    // The row event comes from the tree's currentItemChanged (the window
    // connects it), raised here on the window thread as for a click.
    changeOnWindowThread(tree_, [&] {
        // A row with no item leaves the current row unchanged and raises no event.
        if (QTreeWidgetItem* item = tree_->topLevelItem(row)) tree_->setCurrentItem(item);
    });
}

void QtListView::deleteAllRows() {
    changeOnWindowThread(tree_, [&] {
        // Without this, removing the current row moves the current row to a
        // neighbour first, which would raise a row event for a row that goes.
        tree_->setCurrentItem(nullptr);
        tree_->clear();
    });
}

void QtListView::setFocus() {
    changeOnWindowThread(tree_, [&] { tree_->setFocus(Qt::OtherFocusReason); });
}

void QtListView::setSourceColumnShown(bool shown) {
    changeOnWindowThread(tree_, [&] {
        // 8 columns without the source column, 9 with it.
        const int wanted = columnCount + (shown ? 1 : 0);
        // Returning when the count already matches leaves a shown column's header and width
        // untouched on repeated calls.
        if (tree_->columnCount() == wanted) return;
        tree_->setColumnCount(wanted);
        if (!shown) return;
        tree_->headerItem()->setText(columnCount, QStringLiteral("书源"));
        tree_->headerItem()->setTextAlignment(columnCount, Qt::AlignCenter);
        // Width in pixels.
        tree_->setColumnWidth(columnCount, 130);
        tree_->setColumnHidden(columnCount, false);
    });
}

// True only when the tree has the ninth column.
bool QtListView::sourceColumnShown() const { return columns() > columnCount; }

void QtListView::setRowMenu(RowMenuItems items, RowMenuChosen chosen) {
    // Uses runOnWindowThread, not changeOnWindowThread, so the menu is installed or removed even
    // when the caller's task is superseded.
    runOnWindowThread(tree_, [&] {
        // Drops any earlier handler first, so at most one menu handler is connected at a time.
        QObject::disconnect(rowMenu_);
        // If either callback is empty, the custom menu is turned off.
        if (!items || !chosen) {
            tree_->setContextMenuPolicy(Qt::DefaultContextMenu);
            return;
        }
        tree_->setContextMenuPolicy(Qt::CustomContextMenu);
        // The callbacks are moved into the slot. Here, items and chosen are the caller's arguments
        // reached by reference, which holds because the caller waits.
        rowMenu_ =
            QObject::connect(tree_, &QWidget::customContextMenuRequested, tree_,
                             [tree = tree_, items = std::move(items), chosen = std::move(chosen)](const QPoint& at) {
                                 QTreeWidgetItem* item = tree->itemAt(at);
                                 // A right-click on empty space below the rows shows no menu.
                                 if (item == nullptr) return;
                                 const int row = tree->indexOfTopLevelItem(item);
                                 // items builds this row's entries on each right-click; an empty
                                 // list means no menu for that row.
                                 const std::vector<std::string> entries = items(row);
                                 if (entries.empty()) return;
                                 QMenu menu(tree);
                                 menu.setObjectName(QStringLiteral("菜单_书源"));
                                 // Each action carries its entry's index. For example, picking the
                                 // second of three entries on row 4 calls chosen(4, 1).
                                 for (std::size_t i = 0; i < entries.size(); ++i)
                                     menu.addAction(toQString(entries[i]))->setData(static_cast<int>(i));
                                 // exec blocks in a nested event loop until an entry is picked or
                                 // the menu is dismissed; dismissing calls nothing.
                                 if (QAction* picked = menu.exec(tree->viewport()->mapToGlobal(at)))
                                     chosen(row, picked->data().toInt());
                             });
    });
}

// ---- combo box ---------------------------------------------------------------------

void QtComboBox::clear() {
    changeOnWindowThread(combo_, [&] {
        combo_->clear();
        // Also empties the editable text field, so no stale text remains after the items go.
        combo_->clearEditText();
    });
}

void QtComboBox::addItem(const std::string& text, long long value) {
    changeOnWindowThread(combo_, [&] {
        // Qt makes the first item of an empty combo box current; here adding
        // items selects none and leaves the text field as it was.
        const int before = combo_->currentIndex();
        const QString shown = combo_->currentText();
        // The value is kept as item data and read back by itemValue.
        combo_->addItem(toQString(text), QVariant::fromValue<qlonglong>(value));
        // Only an empty selection before the add is restored; an item that was already current
        // stays current.
        if (before < 0 && combo_->currentIndex() >= 0) {
            combo_->setCurrentIndex(-1);
            combo_->setEditText(shown);
        }
    });
}

int QtComboBox::itemCount() const {
    return readOnWindowThread<int>(combo_, [&] { return combo_->count(); });
}

std::string QtComboBox::itemText(int index) const {
    return readOnWindowThread<std::string>(combo_, [&] {
        return index >= 0 && index < combo_->count() ? fromQString(combo_->itemText(index)) : std::string();
    });
}

long long QtComboBox::itemValue(int index) const {
    // An out-of-range index gives 0, the same as a stored 0.
    return readOnWindowThread<long long>(
        combo_, [&] { return index >= 0 && index < combo_->count() ? combo_->itemData(index).toLongLong() : 0LL; });
}

int QtComboBox::selectedIndex() const {
    return readOnWindowThread<int>(combo_, [&] { return combo_->currentIndex(); });
}

void QtComboBox::select(int index) {
    changeOnWindowThread(combo_, [&] {
        // -1 deselects but keeps what the field shows, as addItem does. Other out-of-range indexes
        // are ignored.
        if (index == -1) {
            const QString shown = combo_->currentText();
            combo_->setCurrentIndex(-1);
            combo_->setEditText(shown);
        } else if (index >= 0 && index < combo_->count()) {
            combo_->setCurrentIndex(index);
            // A real selection also copies the item's text into the edit field.
            combo_->setEditText(combo_->itemText(index));
        }
    });
}

std::string QtComboBox::text() const {
    return readOnWindowThread<std::string>(combo_, [&] { return fromQString(combo_->currentText()); });
}

void QtComboBox::setText(const std::string& text) {
    changeOnWindowThread(combo_, [&] { combo_->setEditText(toQString(text)); });
}

// ---- edit boxes ----------------------------------------------------------------------

std::string QtLineEdit::text() const {
    return readOnWindowThread<std::string>(edit_, [&] { return fromQString(edit_->text()); });
}

void QtLineEdit::setText(const std::string& text) {
    changeOnWindowThread(edit_, [&] {
        edit_->setText(toQString(text));
        // Puts the cursor at the start so a long text shows from its beginning rather than its
        // end.
        edit_->setCursorPosition(0);
        // Runs after the text and cursor are set, so the callback sees the final content.
        if (textShown_) textShown_(*edit_);
    });
}

void QtLineEdit::setFocus() {
    changeOnWindowThread(edit_, [&] { edit_->setFocus(Qt::OtherFocusReason); });
}

std::string QtTextEdit::text() const {
    // Qt gives "\n" lines; they are turned back into the program's "\r\n" lines.
    return readOnWindowThread<std::string>(edit_, [&] { return crlfLines(fromQString(edit_->toPlainText())); });
}

void QtTextEdit::setText(const std::string& text) {
    changeOnWindowThread(edit_, [&] { edit_->setPlainText(displayLines(text)); });
}

void QtTextEdit::setFocus() {
    changeOnWindowThread(edit_, [&] { edit_->setFocus(Qt::OtherFocusReason); });
}

// ---- labels ----------------------------------------------------------------------------

std::string QtLabel::text() const {
    // Returns the text as it was set, not read back from the widget, so GBK bytes and "\r\n" line
    // ends round-trip exactly.
    return readOnWindowThread<std::string>(widget_, [&] { return text_; });
}

void QtLabel::setText(const std::string& text) {
    changeOnWindowThread(widget_, [&] {
        text_ = text;
        const QString shown = displayLines(text);
        // A widget that is neither a label nor a button keeps the text in text_ but shows nothing.
        if (auto* label = qobject_cast<QLabel*>(widget_)) {
            label->setText(shown);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
            button->setText(shown);
        }
    });
}

ui::Rgb QtLabel::textColor() const {
    return readOnWindowThread<ui::Rgb>(widget_, [&] { return color_; });
}

void QtLabel::setTextColor(ui::Rgb color) {
    changeOnWindowThread(widget_, [&] {
        // Keeps only the low 24 bits; for example, 0x12FF8000 becomes 0xFF8000.
        color_ = color & 0xFFFFFF;
        QPalette palette = widget_->palette();
        // WindowText colours labels and ButtonText colours buttons; both are set so either kind of
        // widget takes the colour.
        palette.setColor(QPalette::WindowText, QColor::fromRgb(static_cast<QRgb>(color_)));
        palette.setColor(QPalette::ButtonText, QColor::fromRgb(static_cast<QRgb>(color_)));
        widget_->setPalette(palette);
    });
}

// ---- picture box -----------------------------------------------------------------------

void QtPictureBox::setPicture(const std::string& bytes) {
    // Decoded on the calling thread: a worker does the work, the window thread
    // only shows the pixels.
    std::optional<picture::DecodedPicture> decoded = picture::decodePicture(bytes);
    // Only the finished pixels cross to the window thread.
    changeOnWindowThread(label_, [&] {
        // The bytes are stored even when they fail to decode; hasPicture then reports false while
        // pictureBytes still returns them.
        bytes_ = bytes;
        shown_ = false;
        label_->clear();
        if (!decoded) return;
        // The QImage only wraps decoded->rgba without copying, with rows of width*4 bytes. The
        // pixmap below copies the pixels before decoded goes out of scope.
        const QImage image(decoded->rgba.data(), decoded->width, decoded->height, decoded->width * 4,
                           QImage::Format_RGBA8888);
        QPixmap pixmap = QPixmap::fromImage(image);  // deep copy
        // Only shrinks. For example, an 800x600 picture in a 400x400 label becomes 400x300, while
        // a 200x100 picture keeps its own size.
        if (pixmap.width() > label_->width() || pixmap.height() > label_->height())
            pixmap = pixmap.scaled(label_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        label_->setPixmap(pixmap);
        shown_ = true;
    });
}

void QtPictureBox::clearPicture() {
    changeOnWindowThread(label_, [&] {
        bytes_.clear();
        shown_ = false;
        label_->clear();
    });
}

std::string QtPictureBox::pictureBytes() const {
    return readOnWindowThread<std::string>(label_, [&] { return bytes_; });
}

bool QtPictureBox::hasPicture() const {
    // True only after a setPicture whose bytes decoded.
    return readOnWindowThread<bool>(label_, [&] { return shown_; });
}

// ---- timer -------------------------------------------------------------------------------

void QtTimer::setPeriod(int milliseconds) {
    changeOnWindowThread(timer_, [&] {
        // A positive period starts the timer, restarting it if it is already running; zero or a
        // negative value stops it.
        if (milliseconds > 0) {
            timer_->start(milliseconds);
        } else {
            timer_->stop();
        }
    });
}

int QtTimer::period() const {
    // A stopped timer reports 0, the same value setPeriod takes to stop it.
    return readOnWindowThread<int>(timer_, [&] { return timer_->isActive() ? timer_->interval() : 0; });
}

}  // namespace kestrune::gui
