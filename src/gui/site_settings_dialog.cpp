#include "gui/site_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "gui/qt_controls.h"
#include "gui/source_check_dialog.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "sources/site_settings.h"
#include "ui/process.h"

namespace kestrune::gui {

namespace {

// Dark red marks a refused save or a failing check, and green a save or a check that went through.
// The third colour is shared by the 演示书源 marks and the main window's notice.
const QColor kFaultColour(192, 0, 0);
const QColor kOkColour(0, 128, 0);
const QColor kStandInColour(200, 90, 0);

// In the strip below the main window's controls (the picture box ends at
// 656, the disclaimer at 640, the window at 689): the link left of 检查书源,
// the notice from the disclaimer's left edge up to the link.
const QRect kLinkPlace(518, 661, 76, 22);
// The notice ends at x 514 (279 + 235), four pixels short of the link's left edge at 518; the link
// ends at 594 (518 + 76).
const QRect kNoticePlace(279, 661, 235, 22);

// Changes the text colour in a copy of the label's own palette and sets that copy back, so only
// this label changes.
void colour(QLabel& label, const QColor& c) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, c);
    label.setPalette(palette);
}

// Why an address is refused, in words a reader knows: the same refusals as
// the command's, which prints them in English.
QString readersReason(sources::RootProblemKind kind) {
    using Kind = sources::RootProblemKind;
    struct Known {
        Kind kind;
        const char* words;
    };
    static const Known known[] = {
        {Kind::empty, "是空的"},
        {Kind::notHttp, "不是 http 或 https 网址"},
        {Kind::noHost, "缺少主机名"},
        {Kind::unclosedIpv6, "的 IPv6 主机名缺少“]”"},
        {Kind::badHost, "的主机名无效"},
        {Kind::noPort, "的“:”后缺少端口"},
        {Kind::badPort, "的端口不是 1 到 65535 之间的数字"},
        {Kind::controlCharacter, "含有控制字符"},
        {Kind::quoteOrBackslash, "含有引号或反斜杠"},
        {Kind::notValid, "不是有效的网址"},
    };
    // A linear search of the table; a kind with no row here gets the same words as notValid.
    for (const Known& k : known)
        if (k.kind == kind) return QString::fromUtf8(k.words);
    return QStringLiteral("不是有效的网址");
}

// Why a file could not be read or written, for the common causes; the
// system's number otherwise.
QString readersError(const std::error_code& error) {
    struct Known {
        std::errc code;
        const char* words;
    };
    static const Known known[] = {
        {std::errc::permission_denied, "没有权限"},
        {std::errc::operation_not_permitted, "没有权限"},
        {std::errc::no_space_on_device, "磁盘已满"},
        {std::errc::read_only_file_system, "文件系统是只读的"},
        {std::errc::not_a_directory, "路径中有一项不是文件夹"},
        {std::errc::is_a_directory, "那是一个文件夹"},
        {std::errc::too_many_symbolic_link_levels, "那是一个符号链接"},
        {std::errc::invalid_argument, "那不是普通文件"},
    };
    // Compares through std::error_code's equality with std::errc, which goes by error condition,
    // so any system error mapping to a listed condition matches. Anything else prints its raw
    // number, for example 系统错误 5.
    for (const Known& k : known)
        if (error == k.code) return QString::fromUtf8(k.words);
    return QStringLiteral("系统错误 %1").arg(error.value());
}

// What is wrong with roots.toml: its place as the commands give it
// ("FILE:LINE: NAME"), then why.
QString readersFault(const sources::RootsFileFault& fault) {
    using Kind = sources::RootsFileFault::Kind;
    const QString place = QString::fromStdString(fault.path + ":" + std::to_string(fault.line) + ": " +
                                                 (fault.name.empty() ? "roots" : fault.name));
    switch (fault.kind) {
        case Kind::notAnEntry: return place + QStringLiteral("：这一行不是 名称 = \"网址\" 的形式");
        case Kind::givenTwice: return place + QStringLiteral("：这个名称在前面的行里已经有了");
        // A bad address that carries no problem detail is worded as not valid.
        case Kind::badAddress:
            return place +
                   QStringLiteral("：网址“%1”%2")
                       .arg(QString::fromStdString(sources::printableAddress(fault.url)),
                            readersReason(fault.problem ? fault.problem->kind : sources::RootProblemKind::notValid));
        case Kind::unreadable: return place + QStringLiteral("：无法读取（%1）").arg(readersError(fault.error));
    }
    // Reached only for a kind outside those listed: the place alone, with no reason.
    return place;
}

// Why a store was refused, in a few words.
QString readersStoreFault(const sources::RootStoreFault& fault) {
    // unknownRoot and badAddress both fall out of the switch to the general text below.
    switch (fault.refusal) {
        case sources::RootRefusal::noFolder:
            return QStringLiteral("没有存放设置的文件夹，XDG_CONFIG_HOME 与 HOME 都未设置");
        case sources::RootRefusal::badRootsFile:
            // Without a roots-file fault attached, the parentheses stay empty.
            return QStringLiteral("地址文件有误，请先改正或删除那一行（%1）")
                .arg(fault.rootsFileFault ? readersFault(*fault.rootsFileFault) : QString());
        case sources::RootRefusal::notWritten:
            return QStringLiteral("无法写入 %1（%2）")
                .arg(QString::fromStdString(fault.path), readersError(fault.error));
        case sources::RootRefusal::unknownRoot:
        case sources::RootRefusal::badAddress: break;
    }
    return QStringLiteral("没有这个书源地址");
}

// What the start of this run did with copies of built-in descriptors that
// only changed an address.
QString movedRootsNote(const std::vector<sources::MovedRoots>& moved) {
    // One paragraph per moved copy, joined by newlines; an empty list gives an empty string.
    QStringList notes;
    for (const sources::MovedRoots& m : moved)
        notes << QStringLiteral(
                     "你的书源文件 %1 与内置的书源只有地址不同：地址已移入 %2，这个文件已删除，"
                     "今后版本改进的书源规则会直接生效。")
                     .arg(QString::fromStdString(m.copy), QString::fromStdString(m.rootsFile));
    return notes.join(QLatin1Char('\n'));
}

// What a check found, with the link to its whole report.
QString checkResultText(const std::vector<health::StepReport>& steps) {
    // The verdict is HTML-escaped because the result label shows rich text. The "report" href only
    // makes the link; showCheck's handler ignores which link was activated.
    return sourceCheckVerdict(steps).toHtmlEscaped() + QStringLiteral(" <a href=\"report\">详情</a>");
}

// The width label needs to show the longest result a check gives whole, its
// 详情 link included: two-digit counts of every kind (a source has fewer
// steps than that).
int widestCheckResult(QLabel& label) {
    // Thirty steps cycle through failed, noMatch and skipped, ten of each, so every count in the
    // verdict has two digits.
    std::vector<health::StepReport> steps(30);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const health::Outcome kinds[] = {health::Outcome::failed, health::Outcome::noMatch, health::Outcome::skipped};
        steps[i].outcome = kinds[i % 3];
    }
    label.setText(checkResultText(steps));
    // Measured from the label's size hint while it holds the sample text, then cleared, so the
    // label starts empty but keeps the width.
    const int width = label.sizeHint().width();
    label.clear();
    return width;
}

// What a row is called: the source's name, and for a second root (the files'
// host) what it serves.
QString rowName(const sources::SiteDescriptor& site, bool fileRoot) {
    // For a file-root row the name gets （下载） appended.
    const QString name = toQString(site.name);
    return fileRoot ? name + QStringLiteral("（下载）") : name;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    // Blue goes into the palette's WindowText, the same way colour() sets any label.
    colour(*this, Qt::blue);
    setCursor(Qt::PointingHandCursor);
}

// Emits pressed only for the left button, then lets QLabel handle the press as usual.
void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit pressed();
    QLabel::mousePressEvent(event);
}

// Shared through a shared_ptr by the dialog and each check thread, so it outlives the dialog. A
// thread reads dialog under the mutex, and the destructor clears it under the same mutex. Once the
// destructor has run, no thread sees the pointer or posts a call to it.
struct SiteSettingsDialog::CheckRelay {
    std::mutex mutex;
    SiteSettingsDialog* dialog = nullptr;  // null once the dialog is going
};

SiteSettingsDialog::SiteSettingsDialog(QWidget* parent, sources::Session& session)
    : QDialog(parent), session_(session), relay_(std::make_shared<CheckRelay>()) {
    // Set before any check can start, so every thread finds the dialog here until the destructor
    // runs.
    relay_->dialog = this;
    // addSiteSettingsLink's findChild looks up this object name to reuse an open dialog.
    setObjectName(QStringLiteral("书源设置"));
    setWindowTitle(QStringLiteral("书源设置"));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    // An empty folder means neither XDG_CONFIG_HOME nor HOME is set, and the text says so instead
    // of giving a path.
    const std::string settings = ui::configDirectory();
    auto* about = new QLabel(
        QStringLiteral("每个书源的网站地址。标有“演示书源”的，是内置的演示站点（本机上的替身站点，不是真正的书站）："
                       "填入真正的网址，按“保存”即可。地址存入地址文件 %1，"
                       "与命令 kestrune sites set-root 相同。")
            .arg(settings.empty() ? QStringLiteral("（没有设置文件夹：XDG_CONFIG_HOME 与 HOME 都未设置）")
                                  : QString::fromStdString(sources::rootsFilePath(settings))),
        this);
    about->setObjectName(QStringLiteral("设置说明"));
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* grid = new QGridLayout;
    for (int source = 0; source < session_.siteCount(); ++source) {
        const sources::SiteDescriptor& site = *session_.site(source);
        // A second row is needed only when the file root is named and differs from the main root.
        const bool ownFileRoot = !site.file.rootName.empty() && site.file.rootName != site.rootName;
        for (const bool fileRoot : {false, true}) {
            if (fileRoot && !ownFileRoot) continue;
            Row row;
            row.source = source;
            row.id = site.id;
            row.rootName = fileRoot ? site.file.rootName : site.rootName;
            row.name = rowName(site, fileRoot);
            const QString root = QString::fromStdString(row.rootName);
            // Taken before push_back, so a row's grid line equals its index in rows_.
            const int line = static_cast<int>(rows_.size());

            grid->addWidget(new QLabel(row.name, this), line, 0);
            row.address = new QLineEdit(QString::fromStdString(session_.roots().value(row.rootName)), this);
            row.address->setObjectName(QStringLiteral("地址_") + root);
            row.address->setMinimumWidth(260);
            grid->addWidget(row.address, line, 1);
            // Every row gets a mark; showStandInMarks decides whether it is visible.
            row.standIn = new QLabel(QStringLiteral("演示书源"), this);
            row.standIn->setObjectName(QStringLiteral("演示_") + root);
            row.standIn->setToolTip(QStringLiteral("这是内置的演示站点的地址，不是真正的书站"));
            colour(*row.standIn, kStandInColour);
            grid->addWidget(row.standIn, line, 2);
            // File-root rows keep check and result as nullptr; the connect loop and showCheck skip
            // them.
            if (!fileRoot) {
                const QString id = QString::fromStdString(site.id);
                row.check = new QPushButton(QStringLiteral("检查"), this);
                row.check->setObjectName(QStringLiteral("检查_") + id);
                row.check->setToolTip(QStringLiteral("用当前使用的地址检查这个书源的页面规则"));
                grid->addWidget(row.check, line, 3);
                row.result = new QLabel(this);
                row.result->setObjectName(QStringLiteral("检查结果_") + id);
                row.result->setTextFormat(Qt::RichText);
                // The dialog opens wide enough for any result: a shown
                // dialog does not grow when one comes.
                row.result->setMinimumWidth(widestCheckResult(*row.result));
                grid->addWidget(row.result, line, 4);
            }
            rows_.push_back(row);
        }
    }
    // Connected only after all rows exist. Each slot captures the index, not a Row pointer,
    // because push_back may move rows_ while the constructor fills it; after that rows_ does not
    // change.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].check != nullptr)
            connect(rows_[i].check, &QPushButton::clicked, this, [this, i] { startCheck(rows_[i]); });
    // The address column takes any spare width.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("设置消息"));
    message_->setWordWrap(true);
    // Selectable, so a path or reason shown in the message can be copied.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* saveButton = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("保存"));
    QPushButton* closeButton = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    closeButton->setObjectName(QStringLiteral("关闭"));
    // Saving keeps the dialog open: what the save did shows in it.
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    // Close rejects, which hides the dialog; with WA_DeleteOnClose, as addSiteSettingsLink sets
    // it, the dialog is then deleted.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    showStandInMarks();
    // Moved-root news is shown as a normal, non-fault message as the dialog opens.
    if (const std::vector<sources::MovedRoots> moved = session_.takeMovedRoots(); !moved.empty())
        showMessage(movedRootsNote(moved), false);
}

SiteSettingsDialog::~SiteSettingsDialog() {
    // A check still running finds no dialog to report to.
    const std::lock_guard lock(relay_->mutex);
    relay_->dialog = nullptr;
}

void SiteSettingsDialog::showStandInMarks() {
    for (Row& row : rows_) row.standIn->setVisible(session_.isStandInRoot(session_.roots().value(row.rootName)));
}

void SiteSettingsDialog::showMessage(const QString& text, bool fault) {
    message_->setText(text);
    colour(*message_, fault ? kFaultColour : kOkColour);
}

bool SiteSettingsDialog::save() {
    std::vector<Row*> changed;
    for (Row& row : rows_) {
        // An address typed with one trailing slash more than the current one counts as unchanged,
        // so its row is not stored again.
        const std::string typed = row.address->text().trimmed().toStdString();
        std::string current = session_.roots().value(row.rootName);
        if (typed != current && typed != current + "/") changed.push_back(&row);
    }
    // Nothing to store counts as success.
    if (changed.empty()) {
        showMessage(QStringLiteral("地址没有改动。"), false);
        return true;
    }
    // Every change checked before any is written.
    for (Row* row : changed) {
        const std::string typed = row->address->text().trimmed().toStdString();
        if (const std::optional<sources::RootProblem> problem = sources::storedRootProblem(typed)) {
            showMessage(QStringLiteral("未保存：%1的地址“%2”%3。")
                            .arg(row->name, QString::fromStdString(sources::printableAddress(typed)),
                                 readersReason(problem->kind)),
                        true);
            row->address->setFocus();
            return false;
        }
    }
    // The folder is read once, so every store in this save goes to the same place.
    const std::string folder = ui::configDirectory();
    QStringList done;
    // Stores happen in order. A refusal partway leaves the earlier ones stored, and the message
    // names them.
    for (Row* row : changed) {
        const std::string typed = row->address->text().trimmed().toStdString();
        if (const std::optional<sources::RootStoreFault> fault =
                sources::storeSiteRoot(session_.roots(), row->rootName, typed, folder)) {
            QString text = QStringLiteral("未保存：%1的地址，%2。").arg(row->name, readersStoreFault(*fault));
            if (!done.isEmpty())
                text += QStringLiteral("已保存的：") + done.join(QStringLiteral("、")) + QStringLiteral("。");
            showMessage(text, true);
            showStandInMarks();
            // Emitted only when something was stored, so the main window's notice follows the
            // session.
            if (!done.isEmpty()) emit rootsChanged();
            return false;
        }
        // The window goes on with the stored address from now on.
        sources::useStoredSiteRoot(session_.roots(), row->rootName, typed, folder);
        done << row->name;
    }
    showMessage(QStringLiteral("已保存：%1。窗口已改用新地址。").arg(done.join(QStringLiteral("、"))), false);
    showStandInMarks();
    emit rootsChanged();
    return true;
}

void SiteSettingsDialog::startCheck(Row& row) {
    // A press while the source is being checked changes nothing. (The button
    // stays enabled: disabling it would move the focus into the next address.)
    if (row.checking) return;
    row.checking = true;
    row.check->setText(QStringLiteral("检查中…"));
    row.result->setText(QStringLiteral("正在检查…"));
    // Resets the result to the dialog's normal text colour, dropping the green or red of an
    // earlier check.
    colour(*row.result, palette().color(QPalette::WindowText));
    // Counted until showCheck runs, which is what checkRunning() reports.
    ++runningChecks_;
    // The check makes blocking requests: on a thread of its own, as the
    // window's 检查书源 runs it; the report comes back as a queued call.
    std::thread([relay = relay_, &session = session_, source = row.source, id = row.id] {
        std::vector<health::StepReport> steps = health::checkSources(session, source);
        const std::lock_guard lock(relay->mutex);
        // With the dialog already gone, the report is dropped.
        if (SiteSettingsDialog* dialog = relay->dialog)
            QMetaObject::invokeMethod(
                dialog, [dialog, id, steps = std::move(steps)] { dialog->showCheck(id, steps); }, Qt::QueuedConnection);
    }).detach();
}

// Matches rows by source id; only main-root rows have a result label.
void SiteSettingsDialog::showCheck(const std::string& id, const std::vector<health::StepReport>& steps) {
    --runningChecks_;
    for (Row& row : rows_) {
        if (row.id != id || row.result == nullptr) continue;
        row.checking = false;
        row.check->setText(QStringLiteral("检查"));
        row.result->setText(checkResultText(steps));
        colour(*row.result, health::allOk(steps) ? kOkColour : kFaultColour);
        // Drops the previous 详情 handler, so one click opens one report, of this check.
        row.result->disconnect(this);
        // 详情: the whole report, in the 检查书源 report window.
        connect(row.result, &QLabel::linkActivated, this, [this, steps] {
            auto* report = new SourceCheckDialog(this);
            // Each click opens a new report window, which deletes itself on close.
            report->setAttribute(Qt::WA_DeleteOnClose);
            report->setReport(steps);
            report->show();
        });
    }
}

QString standInSourceNames(const sources::Session& session) {
    QStringList names;
    for (int source = 0; source < session.siteCount(); ++source) {
        const sources::SiteDescriptor& site = *session.site(source);
        if (session.isStandInRoot(session.root(site)) || session.isStandInRoot(session.fileRoot(site)))
            names << toQString(site.name);
    }
    return names.join(QStringLiteral("、"));
}

void addSiteSettingsLink(QWidget& window, sources::Session& session) {
    auto* link = new LinkLabel(QStringLiteral("书源设置"), &window);
    link->setObjectName(QString::fromUtf8(kSiteSettingsLinkName));
    link->setGeometry(kLinkPlace);
    link->setToolTip(QStringLiteral("查看、修改每个书源的网站地址"));

    // The notice is a LinkLabel too, so pressing it opens the dialog; its underline is removed and
    // its blue replaced just below.
    auto* notice = new LinkLabel(QString(), &window);
    notice->setObjectName(QString::fromUtf8(kStandInNoticeName));
    notice->setGeometry(kNoticePlace);
    colour(*notice, kStandInColour);
    QFont plain = notice->font();
    plain.setUnderline(false);
    notice->setFont(plain);
    // Captures the session by reference, so the session must outlive the window's connections.
    const auto showNotice = [notice, &session] {
        const QString names = standInSourceNames(session);
        const QString text = QStringLiteral("演示书源：") + names;
        // Elided at the right to the label's fixed width; the tooltip holds the full list.
        notice->setText(QFontMetrics(notice->font()).elidedText(text, Qt::ElideRight, notice->width()));
        notice->setToolTip(
            QStringLiteral("%1 的地址是内置的演示站点，不是真正的书站。点“书源设置”填入真正的网址。").arg(names));
        notice->setVisible(!names.isEmpty());
    };
    showNotice();

    const auto open = [&window, &session, showNotice] {
        // A dialog still open is found by its object name and brought forward, so repeated presses
        // never make a second one. A closed dialog has been deleted, so the next press builds a
        // new one.
        auto* dialog = window.findChild<SiteSettingsDialog*>(QStringLiteral("书源设置"));
        if (dialog == nullptr) {
            dialog = new SiteSettingsDialog(&window, session);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The window is the connection's context, so the refresh stops with the window.
            QObject::connect(dialog, &SiteSettingsDialog::rootsChanged, &window, showNotice);
        }
        // show, raise and activateWindow together bring an already open dialog to the front.
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    };
    QObject::connect(link, &LinkLabel::pressed, &window, open);
    QObject::connect(notice, &LinkLabel::pressed, &window, open);
}

}  // namespace kestrune::gui
