/*
 * Builds the download window's widgets from the layout table and implements the adapters through
 * which the rest of the program reads and changes them. Each row's kind picks a widget type, and
 * the row's interface object goes into the per-kind array at the control's slot. Buttons, check
 * boxes and the timer get their signal wired to raiseEvent with the row's event kind. Every
 * accessor passes through runOnWindowThread or readOnWindowThread. destroy and raiseEvent share
 * destroyed_: once destroy has run, the handler is cleared and no further event reaches it.
 */
#include "gui/download_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace kestrune::gui {

using ui::DownloadControlKind;

void QtProgressBar::setPosition(int position) {
    // Out-of-range positions are pinned to the bar's range; for example, 150 shows as 100 and -5
    // shows as 0.
    runOnWindowThread(bar_, [&] { bar_->setValue(std::clamp(position, 0, 100)); });
}

int QtProgressBar::position() const {
    return readOnWindowThread<int>(bar_, [this] { return bar_->value(); });
}

std::string QtCheckBox::text() const {
    return readOnWindowThread<std::string>(box_, [this] { return fromQString(box_->text()); });
}

void QtCheckBox::setText(const std::string& text) {
    runOnWindowThread(box_, [&] { box_->setText(toQString(text)); });
}

bool QtCheckBox::checked() const {
    return readOnWindowThread<bool>(box_, [this] { return box_->isChecked(); });
}

void QtCheckBox::setChecked(bool checked) {
    runOnWindowThread(box_, [&] { box_->setChecked(checked); });
}

DownloadWindow::DownloadWindow(QWidget* owner, ui::DownloadEventHandler handler)
    : QWidget(owner, Qt::Window), handler_(std::move(handler)) {
    setGeometry(ui::kDownloadWindowLeft, ui::kDownloadWindowTop, ui::kDownloadWindowWidth, ui::kDownloadWindowHeight);
    // A fixed size equal to the geometry keeps the table's absolute positions valid, since nothing
    // resizes the children.
    setFixedSize(ui::kDownloadWindowWidth, ui::kDownloadWindowHeight);
    for (const ui::DownloadControlLayout& layout : ui::kDownloadWindowLayout) {
        // The control's enum value is its index into the per-kind arrays.
        const int index = slot(layout.id);
        QWidget* widget = nullptr;
        switch (layout.kind) {
            case DownloadControlKind::label: {
                auto* label = new QLabel(this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                // Only the prompt label wraps; every other label stays on one vertically centred
                // line.
                if (layout.id == ui::DownloadControl::标签_下载提示) {
                    // A reason may take two lines; it starts at the top.
                    label->setWordWrap(true);
                    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                }
                labels_[index] = std::make_unique<QtLabel>(label);
                widget = label;
                break;
            }
            case DownloadControlKind::editBox: {
                auto* edit = new QLineEdit(this);
                edits_[index] = std::make_unique<QtLineEdit>(edit);
                widget = edit;
                break;
            }
            case DownloadControlKind::button: {
                auto* button = new QPushButton(this);
                // Rows with no event get no connection, so clicking them does nothing beyond Qt's
                // own behaviour.
                if (layout.event)
                    connect(button, &QPushButton::clicked, this, [this, kind = *layout.event] { raiseEvent(kind); });
                // A button is stored as a QtLabel, so the rest of the program reaches it through
                // the Label interface, as it does for the 超级按钮 controls.
                labels_[index] = std::make_unique<QtLabel>(button);
                widget = button;
                break;
            }
            case DownloadControlKind::checkBox: {
                auto* box = new QCheckBox(this);
                // clicked, not toggled: only the user's click is an event.
                if (layout.event)
                    connect(box, &QCheckBox::clicked, this, [this, kind = *layout.event] { raiseEvent(kind); });
                checkBoxes_[index] = std::make_unique<QtCheckBox>(box);
                widget = box;
                break;
            }
            case DownloadControlKind::progressBar: {
                auto* bar = new QProgressBar(this);
                bar->setRange(0, 100);
                bar->setValue(0);
                bar->setTextVisible(false);
                bar_ = std::make_unique<QtProgressBar>(bar);
                widget = bar;
                break;
            }
            case DownloadControlKind::timer: {
                // A timer is not a widget: widget stays null, so it gets no geometry, and its
                // object name is set here instead.
                auto* timer = new QTimer(this);
                timer->setObjectName(QString::fromUtf8(layout.name));
                if (layout.event)
                    connect(timer, &QTimer::timeout, this, [this, kind = *layout.event] { raiseEvent(kind); });
                timer_ = std::make_unique<QtTimer>(timer);
                break;
            }
        }
        // Each widget's object name is its control name from the table, and its place comes from
        // the same row.
        if (widget != nullptr) {
            widget->setObjectName(QString::fromUtf8(layout.name));
            widget->setGeometry(layout.left, layout.top, layout.width, layout.height);
        }
    }
}

DownloadWindow::~DownloadWindow() = default;

std::string DownloadWindow::title() const {
    return readOnWindowThread<std::string>(const_cast<DownloadWindow*>(this),
                                           [this] { return fromQString(windowTitle()); });
}

void DownloadWindow::setTitle(const std::string& title) {
    runOnWindowThread(this, [&] { setWindowTitle(toQString(title)); });
}

void DownloadWindow::destroy() {
    runOnWindowThread(this, [this] {
        // A second destroy is a no-op, so deleteLater is never queued twice.
        if (destroyed_) return;
        destroyed_ = true;
        // Clearing the handler drops whatever it captured as soon as the window is destroyed, not
        // when Qt deletes it later.
        handler_ = nullptr;
        hide();
        deleteLater();
    });
}

void DownloadWindow::raiseEvent(ui::DownloadEventKind event) {
    runOnWindowThread(this, [&] {
        // A click or timer tick that arrives after destroy is dropped instead of reaching a
        // cleared handler.
        if (destroyed_) return;
        // A copy: the handler may destroy the window.
        ui::DownloadEventHandler handler = handler_;
        if (handler) handler(*this, event);
    });
}

void DownloadWindow::closeEvent(QCloseEvent* event) {
    // Whether the window closes is the handler's choice: it destroys the
    // window, or ends the process.
    event->ignore();
    raiseEvent(ui::DownloadEventKind::closeRequested);
}

}  // namespace kestrune::gui
