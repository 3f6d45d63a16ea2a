#include "gui/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <mutex>
#include <thread>
#include <utility>

#include "gui/site_settings_dialog.h"
#include "gui/source_check_dialog.h"
#include "gui/status_line.h"
#include "health/source_check.h"
#include "ui/main_layout.h"

namespace kestrune::gui {

namespace {

using ui::ControlKind;
using ui::MainControl;
using ui::MainEventKind;

// The Qt key of a key press as the key code the program knows: Enter is 13.
int keyCode(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return ui::keyEnter;
    if (key == Qt::Key_Escape) return 27;
    if (key == Qt::Key_Tab) return 9;
    if (key == Qt::Key_Backspace) return 8;
    return key >= 0x20 && key < 0x7F ? key : 0;
}

// A label shown as a link: blue, underlined, a hand over it.
void styleAsLink(QLabel& label) {
    QFont font = label.font();
    font.setUnderline(true);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label.setPalette(palette);
    label.setCursor(Qt::PointingHandCursor);
}

// The source check link: below 检查更新, in the strip the window leaves free
// under it (the picture box ends at 656, the window at 689).
const QRect kSourceCheckLinkPlace(598, 661, 80, 22);

// The result list. Qt makes the first row current when a list without a
// current row receives the focus; here the current row changes only when the
// user picks one or the program selects one, since a change starts the
// detail view of that row.
class ResultList final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void focusInEvent(QFocusEvent* event) override {
        if (currentItem() != nullptr) {
            QTreeWidget::focusInEvent(event);
            return;
        }
        const QSignalBlocker blocker(this);
        QTreeWidget::focusInEvent(event);
        if (selectionModel() != nullptr) selectionModel()->clearCurrentIndex();
    }
};

}  // namespace

struct MainWindow::SourceCheckRelay {
    std::mutex mutex;
    MainWindow* window;  // null once the window is going
};

MainWindow::MainWindow() : sourceCheckRelay_(std::make_shared<SourceCheckRelay>()) {
    sourceCheckRelay_->window = this;
    setWindowTitle(toQString(ui::kMainWindowTitle));
    setGeometry(ui::kMainWindowLeft, ui::kMainWindowTop, ui::kMainWindowWidth, ui::kMainWindowHeight);
    setFixedSize(ui::kMainWindowWidth, ui::kMainWindowHeight);
    build();
    buildSourceCheckLink();
}

void MainWindow::setSession(sources::Session& session) {
    const bool first = session_ == nullptr;
    session_ = &session;
    if (first) addSiteSettingsLink(*this, session);
}

MainWindow::~MainWindow() {
    // A check still running finds no window to report to; a report already
    // posted goes with the window's pending events.
    const std::lock_guard lock(sourceCheckRelay_->mutex);
    sourceCheckRelay_->window = nullptr;
}

void MainWindow::build() {
    for (const ui::ControlLayout& layout : ui::kMainWindowLayout) {
        const QString name = QString::fromUtf8(layout.name);
        const int index = slot(layout.id);
        const QRect place(layout.left, layout.top, layout.width, layout.height);
        QWidget* widget = nullptr;
        switch (layout.kind) {
            case ControlKind::listView: {
                auto* tree = new ResultList(this);
                const auto& columns = ui::resultListColumns();
                tree->setColumnCount(ui::kResultColumnCount);
                QStringList titles;
                for (const ui::ListColumn& column : columns) titles << toQString(column.title);
                tree->setHeaderLabels(titles);
                tree->header()->setStretchLastSection(false);
                for (int i = 0; i < ui::kResultColumnCount; ++i) {
                    tree->setColumnWidth(i, columns[i].width);
                    tree->headerItem()->setTextAlignment(
                        i, columns[i].centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
                    // Width 0: the column carries data the program reads back but
                    // is never seen.
                    tree->setColumnHidden(i, columns[i].width == 0);
                }
                tree->setRootIsDecorated(false);
                tree->setUniformRowHeights(true);
                tree->setAllColumnsShowFocus(true);
                tree->setSelectionBehavior(QAbstractItemView::SelectRows);
                tree->setSelectionMode(QAbstractItemView::SingleSelection);
                tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
                if (layout.event)
                    connect(tree, &QTreeWidget::currentItemChanged, this,
                            [this, kind = *layout.event](QTreeWidgetItem* current, QTreeWidgetItem*) {
                                // Clearing the list leaves no current row: no event.
                                if (current != nullptr) raiseEvent({kind});
                            });
                list_ = std::make_unique<QtListView>(tree);
                widget = tree;
                break;
            }
            case ControlKind::label:
            case ControlKind::hyperlink: {
                auto* label = new QLabel(this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                if (layout.kind == ControlKind::hyperlink) {
                    styleAsLink(*label);
                    label->installEventFilter(this);
                    updateLink_ = label;
                }
                labels_[index] = std::make_unique<QtLabel>(label);
                widget = label;
                break;
            }
            case ControlKind::button: {
                auto* button = new QPushButton(this);
                if (layout.event)
                    connect(button, &QPushButton::clicked, this, [this, kind = *layout.event] { raiseEvent({kind}); });
                labels_[index] = std::make_unique<QtLabel>(button);
                widget = button;
                break;
            }
            case ControlKind::comboBox: {
                auto* combo = new QComboBox(this);
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                // activated: the user's choice only, never a change made by code.
                if (layout.event)
                    connect(combo, &QComboBox::activated, this, [this, kind = *layout.event] { raiseEvent({kind}); });
                // Enter in the text field picks nothing here (Qt would pick the item
                // whose text was typed): a typed page number is read, not chosen.
                combo->lineEdit()->installEventFilter(this);
                comboEdits_.insert(combo->lineEdit());
                combos_[index] = std::make_unique<QtComboBox>(combo);
                widget = combo;
                break;
            }
            case ControlKind::editBox: {
                auto* edit = new QLineEdit(this);
                // The search box reports its key presses.
                if (layout.event == MainEventKind::searchKeyPressed) {
                    edit->installEventFilter(this);
                    searchEdit_ = edit;
                }
                std::function<void(QLineEdit&)> textShown;
                // The status box may grow along its row, up to the list's right edge.
                if (layout.id == MainControl::编辑框_搜索显示框)
                    textShown = [place, rightEdge = ui::layoutOf(MainControl::超级列表框1).left +
                                                    ui::layoutOf(MainControl::超级列表框1).width](QLineEdit& box) {
                        fitStatusLine(box, place, rightEdge);
                    };
                edits_[index] = std::make_unique<QtLineEdit>(edit, std::move(textShown));
                widget = edit;
                break;
            }
            case ControlKind::multiLineEditBox: {
                auto* edit = new QPlainTextEdit(this);
                edits_[index] = std::make_unique<QtTextEdit>(edit);
                widget = edit;
                break;
            }
            case ControlKind::pictureBox: {
                auto* picture = new QLabel(this);
                picture->setAlignment(Qt::AlignCenter);
                picture_ = std::make_unique<QtPictureBox>(picture);
                widget = picture;
                break;
            }
            case ControlKind::timer: {
                auto* timer = new QTimer(this);
                timer->setObjectName(name);
                if (layout.event)
                    connect(timer, &QTimer::timeout, this, [this, kind = *layout.event] { raiseEvent({kind}); });
                timer_ = std::make_unique<QtTimer>(timer);
                break;
            }
        }
        if (widget != nullptr) {
            widget->setObjectName(name);
            widget->setGeometry(place);
        }
        // The disclaimer's last line is wrapped onto a line of its own.
        if (layout.id == MainControl::标签_说明) static_cast<QLabel*>(widget)->setWordWrap(true);
    }
}

void MainWindow::buildSourceCheckLink() {
    auto* link = new QLabel(QStringLiteral("检查书源"), this);
    link->setObjectName(QString::fromUtf8(kSourceCheckLinkName));
    link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link->setGeometry(kSourceCheckLinkPlace);
    link->setToolTip(QStringLiteral("检查每个书源的页面规则是否仍然有效"));
    styleAsLink(*link);
    link->installEventFilter(this);
    sourceCheckLink_ = link;
}

void MainWindow::startSourceCheck() {
    if (sourceCheckRunning_ || session_ == nullptr) return;
    sourceCheckRunning_ = true;
    sourceCheckLink_->setText(QStringLiteral("正在检查…"));
    sourceCheckLink_->setCursor(Qt::BusyCursor);
    // The check makes blocking requests: on a thread of its own, never in
    // the task lanes (it must not supersede the user's browsing). The report
    // comes back as a queued call, so the worker never waits for the window.
    std::thread([relay = sourceCheckRelay_, &session = *session_] {
        std::vector<health::StepReport> steps = health::checkSources(session);
        const std::lock_guard lock(relay->mutex);
        if (MainWindow* window = relay->window)
            QMetaObject::invokeMethod(
                window, [window, steps = std::move(steps)] { window->showSourceCheckReport(steps); },
                Qt::QueuedConnection);
    }).detach();
}

void MainWindow::showSourceCheckReport(const std::vector<health::StepReport>& steps) {
    sourceCheckRunning_ = false;
    sourceCheckLink_->setText(QStringLiteral("检查书源"));
    sourceCheckLink_->setCursor(Qt::PointingHandCursor);
    // One report dialog: a later check's report replaces the one still open.
    if (sourceCheckDialog_.isNull()) {
        sourceCheckDialog_ = new SourceCheckDialog(this);
        sourceCheckDialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    sourceCheckDialog_->setReport(steps);
    sourceCheckDialog_->show();
    sourceCheckDialog_->raise();
    sourceCheckDialog_->activateWindow();
}

void MainWindow::setEventHandler(ui::MainEventHandler handler) {
    runOnWindowThread(this, [&] { handler_ = std::move(handler); });
}

void MainWindow::raiseEvent(const ui::MainEvent& event) {
    runOnWindowThread(this, [&] {
        // A copy: the handler may end up replacing itself.
        ui::MainEventHandler handler = handler_;
        if (handler) handler(event);
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window is never closed the ordinary way: the close handler ends the
    // process (or, answered otherwise, leaves everything as it is).
    event->ignore();
    raiseEvent({MainEventKind::closeRequested});
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && comboEdits_.contains(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    if (watched == searchEdit_ && event->type() == QEvent::KeyPress) {
        raiseEvent({MainEventKind::searchKeyPressed, keyCode(*static_cast<QKeyEvent*>(event))});
    } else if (watched == updateLink_ && event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        raiseEvent({MainEventKind::updateLinkPressed});
    } else if (watched == sourceCheckLink_ && event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        startSourceCheck();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrune::gui
