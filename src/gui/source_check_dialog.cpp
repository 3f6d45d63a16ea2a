#include "gui/source_check_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrune::gui {

namespace {

// The table pads its columns counting a Chinese character as two: they line
// up only in a font whose Chinese characters are exactly two columns wide.
QFont tableFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
                      QStringLiteral("Noto Sans Mono CJK"), font.family()});
    font.setStyleHint(QFont::TypeWriter);
    return font;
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
    if (health::allOk(steps)) return QStringLiteral("全部 %1 项检查正常。").arg(total);
    return QStringLiteral("%1 项检查中 %2 项不正常：%3 项失败，%4 项无匹配，%5 项跳过。")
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

    table_ = new QPlainTextEdit(this);
    table_->setObjectName(QStringLiteral("检查报告"));
    table_->setReadOnly(true);
    table_->setLineWrapMode(QPlainTextEdit::NoWrap);
    table_->setFont(tableFont());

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

    const QString table = QString::fromStdString(health::reportTable(steps));
    table_->setPlainText(table);

    // Wide enough for the longest line where the screen allows; the rest scrolls.
    const QFontMetrics metrics(table_->font());
    int widest = 0;
    int lines = 0;
    for (const QString& line : table.split(QLatin1Char('\n'))) {
        widest = qMax(widest, metrics.horizontalAdvance(line));
        ++lines;
    }
    QSize wanted(widest + 60, metrics.lineSpacing() * (lines + 2) + 100);
    if (const QScreen* shown = screen()) {
        const QSize room = shown->availableGeometry().size() - QSize(40, 80);
        wanted = wanted.boundedTo(room);
    }
    resize(wanted.expandedTo(QSize(480, 300)));
}

}  // namespace kestrune::gui
