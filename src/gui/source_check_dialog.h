// The book sources' health check from the window: the report of
// health::checkSources in a dialog of its own.
#pragma once

#include <QDialog>

#include <vector>

#include "health/source_check.h"

class QLabel;
class QPlainTextEdit;

namespace kestrune::gui {

// Not modal: the report stays open beside the window, which goes on working.
// Object names: "书源检查" (the dialog), "检查结论" (the line above the
// table), "检查报告" (the table).
class SourceCheckDialog final : public QDialog {
    Q_OBJECT

public:
    explicit SourceCheckDialog(QWidget* parent);

    // Shows steps: the verdict line and the table (health::reportTable).
    void setReport(const std::vector<health::StepReport>& steps);

private:
    QLabel* verdict_;
    QPlainTextEdit* table_;
};

// The line above the table: every step ok, or how many were not (UTF-8).
QString sourceCheckVerdict(const std::vector<health::StepReport>& steps);

}  // namespace kestrune::gui
