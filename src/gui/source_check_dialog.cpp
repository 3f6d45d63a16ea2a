/*
 * Shows a source check's report. sourceCheckVerdict sums the steps into counts for a one-line
 * verdict, which the settings dialog's result line also uses. reportRow turns one StepReport into
 * a seven-column table row in a reader's words. SourceCheckDialog builds the verdict label and the
 * table, and setReport fills them and sizes the window to the content within the screen.
 */
#include "gui/source_check_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "health/report_words.h"
#include "text/gbk.h"

namespace kestrune::gui {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Green for ok, orange for noMatch, red for failed; skipped leaves the switch and gets grey.
QColor outcomeColour(health::Outcome outcome) {
    switch (outcome) {
        case health::Outcome::ok: return {0, 128, 0};
        case health::Outcome::noMatch: return {192, 96, 0};
        case health::Outcome::failed: return {192, 0, 0};
        case health::Outcome::skipped: break;
    }
    return {112, 112, 112};
}

QTreeWidgetItem* reportRow(const health::StepReport& step) {
    auto* row = new QTreeWidgetItem;
    using Column = SourceCheckDialog::Column;
    row->setText(Column::source, fromUtf8(health::sourceWords(step)));
    row->setText(Column::step, fromUtf8(health::stepWords(step.step)));
    row->setText(Column::lookedFor, fromUtf8(health::lookedForWords(step)));

    QString outcome = fromUtf8(health::outcomeWords(step.outcome));
    // The match count is added for ok steps, and for noMatch steps that matched at least once. For
    // example, ok with 3 matches reads as the ok words plus （3 处）.
    if (step.outcome == health::Outcome::ok || (step.outcome == health::Outcome::noMatch && step.matches > 0))
        outcome += QStringLiteral("（%1 处）").arg(step.matches);
    row->setText(Column::outcome, outcome);
    row->setForeground(Column::outcome, outcomeColour(step.outcome));

    if (!step.reason.empty()) {
        const QString original = fromUtf8(step.reason);
        // Without Chinese wording for the reason, the raw reason is shown. The raw text also goes
        // in the tooltip and in the UserRole data.
        row->setText(Column::reason, fromUtf8(health::reasonWords(step.reason).value_or(step.reason)));
        row->setToolTip(Column::reason, QStringLiteral("原文：") + original);
        row->setData(Column::reason, Qt::UserRole, original);
    }
    // Addresses are held as GBK and converted to UTF-8 for display.
    const QString address = fromUtf8(text::utf8FromGbk(step.address));
    row->setText(Column::address, address);
    row->setToolTip(Column::address, address);
    const std::string place = health::patternPlace(step);
    // Shows the descriptor field when one is known, otherwise the pattern itself; the tooltip
    // always holds the pattern.
    row->setText(Column::pattern, fromUtf8(place.empty() ? step.pattern : place));
    row->setToolTip(Column::pattern, fromUtf8(step.pattern));
    return row;
}

}  // namespace

QString sourceCheckVerdict(const std::vector<health::StepReport>& steps) {
    int failed = 0;
    int noMatch = 0;
    int skipped = 0;
    for (const health::StepReport& step : steps) {
        switch (step.outcome) {
            case health::Outcome::ok: break;
            case health::Outcome::failed: ++failed; break;
            case health::Outcome::noMatch: ++noMatch; break;
            case health::Outcome::skipped: ++skipped; break;
        }
    }
    const int total = static_cast<int>(steps.size());
    // For 5 steps with 1 failed and 2 noMatch, the fallback line reads "5 项检查中 3 项不正常：1 项失败，2
    // 项未匹配，0 项跳过。"
    if (health::allOk(steps)) return QStringLiteral("全部 %1 项检查正常。").arg(total);
    return QStringLiteral("%1 项检查中 %2 项不正常：%3 项失败，%4 项未匹配，%5 项跳过。")
        .arg(total)
        .arg(failed + noMatch + skipped)
        .arg(failed)
        .arg(noMatch)
        .arg(skipped);
}

SourceCheckDialog::SourceCheckDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("书源检查"));
    setWindowTitle(QStringLiteral("书源检查"));
    setModal(false);

    verdict_ = new QLabel(this);
    verdict_->setObjectName(QStringLiteral("检查结论"));
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table_ = new QTreeWidget(this);
    table_->setObjectName(QStringLiteral("检查报告"));
    // columnCount, the enum's last value, is 7, matching the seven header labels in Column order.
    table_->setColumnCount(columnCount);
    table_->setHeaderLabels({QStringLiteral("书源"), QStringLiteral("步骤"), QStringLiteral("检查内容"),
                             QStringLiteral("结果"), QStringLiteral("原因"), QStringLiteral("规则位置"),
                             QStringLiteral("地址")});
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setAllColumnsShowFocus(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->header()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(verdict_);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);
}

void SourceCheckDialog::setReport(const std::vector<health::StepReport>& steps) {
    const bool ok = health::allOk(steps);
    verdict_->setText(sourceCheckVerdict(steps));
    QPalette palette = verdict_->palette();
    palette.setColor(QPalette::WindowText, ok ? QColor(0, 128, 0) : QColor(192, 0, 0));
    verdict_->setPalette(palette);

    // Cleared first, so a second setReport replaces the rows instead of adding to them.
    table_->clear();
    for (const health::StepReport& step : steps) table_->addTopLevelItem(reportRow(step));
    int widest = 0;
    for (int column = 0; column < columnCount; ++column) {
        table_->resizeColumnToContents(column);
        widest += table_->columnWidth(column);
    }

    // Wide and tall enough for every row where the screen allows; the rest scrolls.
    const int rowHeight = table_->topLevelItemCount() > 0 ? table_->sizeHintForRow(0) : 20;
    // With columns totalling 900, 10 rows of 20 and a verdict 18 high, this asks for 960 by 358
    // (20 × 12 + 18 + 100).
    QSize wanted(widest + 60, rowHeight * (table_->topLevelItemCount() + 2) + verdict_->sizeHint().height() + 100);
    if (const QScreen* shown = screen()) {
        const QSize room = shown->availableGeometry().size() - QSize(40, 80);
        wanted = wanted.boundedTo(room);
    }
    // The screen bound is applied first and the 480 by 300 minimum last, so the minimum wins on a
    // very small screen.
    resize(wanted.expandedTo(QSize(480, 300)));
}

}  // namespace kestrune::gui
