// 书源设置: each active source's site address, editable in a small dialog and
// stored, as `kestrune sites set-root` stores it, in roots.toml of the
// settings folder; "检查" runs the source check for one source. An
// address that is still a stand-in site's is marked 演示书源, in the dialog and
// in the main window beside the link that opens it.
#pragma once

#include <QDialog>
#include <QLabel>

#include <memory>
#include <string>
#include <vector>

#include "health/source_check.h"
#include "sources/session.h"

class QLineEdit;
class QPushButton;

namespace kestrune::gui {

class SourceCheckDialog;

// A label that reads as a link (blue, underlined, a hand over it) and says
// when it is pressed.
class LinkLabel final : public QLabel {
    Q_OBJECT

public:
    LinkLabel(const QString& text, QWidget* parent);

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Not modal: the window goes on working beside it. Object names: "书源设置"
// (the dialog); for each row, by its root's name: "地址_ROOT" (the address),
// "演示_ROOT" (the 演示书源 mark, shown while the address is a stand-in's);
// for each source, by its id: "检查_ID" (the button), "检查结果_ID" (what the
// check found); "设置消息" (what a save did or why it refused), "保存",
// "关闭". When this run's start moved addresses out of old copies of
// built-in descriptors, the message line says so as the dialog opens.
class SiteSettingsDialog final : public QDialog {
    Q_OBJECT

public:
    SiteSettingsDialog(QWidget* parent, sources::Session& session);
    ~SiteSettingsDialog() override;

    // Whether a check started here is still running.
    bool checkRunning() const { return runningChecks_ > 0; }
    // Stores every changed address (all are checked before any is written);
    // what it did, or why not, is in the message line. True when every
    // change was stored.
    bool save();

signals:
    // A save changed the address a source uses in this run.
    void rootsChanged();

private:
    struct Row {
        int source = 0;
        std::string id;
        std::string rootName;
        QString name;  // as the dialog shows it
        QLineEdit* address = nullptr;
        QLabel* standIn = nullptr;
        QPushButton* check = nullptr;
        QLabel* result = nullptr;
        bool checking = false;
    };
    struct CheckRelay;

    void showStandInMarks();
    void showMessage(const QString& text, bool fault);
    void startCheck(Row& row);
    void showCheck(const std::string& id, const std::vector<health::StepReport>& steps);

    sources::Session& session_;
    std::vector<Row> rows_;
    QLabel* message_ = nullptr;
    int runningChecks_ = 0;
    std::shared_ptr<CheckRelay> relay_;
};

// The names of the session's sources (UTF-8, "、" between) whose address is
// still a stand-in site's; empty when none is.
QString standInSourceNames(const sources::Session& session);

// Adds to the main window, in the strip below its controls, the 书源设置 link
// (left of the 检查书源 link) and the 演示书源 notice (shown while a source's
// address is a stand-in's; pressing it opens the dialog too). Object names:
// kSiteSettingsLinkName, kStandInNoticeName.
inline constexpr const char* kSiteSettingsLinkName = "超级链接框_书源设置";
inline constexpr const char* kStandInNoticeName = "标签_演示书源";
// The dialog works in session.
void addSiteSettingsLink(QWidget& window, sources::Session& session);

}  // namespace kestrune::gui
