#include "gui/source_check_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kestrune::gui {

namespace {

// A fixed-width font; one with Chinese characters of its own where there is
// one, so that they need not come from a font of another size.
QFont tableFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies(
        {QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("WenQuanYi Micro Hei Mono"), font.family()});
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

// The table pads its columns as a terminal does, counting a character from
// U+0800 up (Chinese ones among them) as two columns. Few fixed-width fonts
// draw them exactly two columns wide, so each such character is given the
// spacing that makes up the difference.
void widenToTwoColumns(QPlainTextEdit& edit) {
    const QFontMetricsF metrics(edit.font());
    const qreal twoColumns = 2 * metrics.horizontalAdvance(QLatin1Char(' '));
    QTextDocument& document = *edit.document();
    const QString text = document.toPlainText();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (int i = 0; i < text.size();) {
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (text.at(i).unicode() >= 0x800) {
            const qreal spacing = twoColumns - metrics.horizontalAdvance(text.mid(i, length));
            if (spacing != 0) {
                QTextCharFormat format;
                format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                format.setFontLetterSpacing(spacing);
                cursor.setPosition(i);
                cursor.setPosition(i + length, QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(format);
            }
        }
        i += length;
    }
    cursor.endEditBlock();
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
    widenToTwoColumns(*table_);

    // Wide enough for the longest line where the screen allows; the rest scrolls.
    const QFontMetrics metrics(table_->font());
    int widest = 0;
    int lines = 0;
    for (const QString& line : table.split(QLatin1Char('\n'))) {
        int columns = 0;
        for (const QChar c : line)
            if (!c.isLowSurrogate()) columns += c.unicode() >= 0x800 ? 2 : 1;
        widest = qMax(widest, columns);
        ++lines;
    }
    QSize wanted(widest * metrics.horizontalAdvance(QLatin1Char(' ')) + 60, metrics.lineSpacing() * (lines + 2) + 100);
    if (const QScreen* shown = screen()) {
        const QSize room = shown->availableGeometry().size() - QSize(40, 80);
        wanted = wanted.boundedTo(room);
    }
    resize(wanted.expandedTo(QSize(480, 300)));
}

}  // namespace kestrune::gui
