// The book sources' health check from the window: the report of
// health::checkSources in a dialog of its own, in a reader's words.
#pragma once

#include <QDialog>

#include <vector>

#include "health/source_check.h"

class QLabel;
class QTreeWidget;

namespace kestrune::gui {

// Not modal: the report stays open beside the window, which goes on working.
// Object names: "书源检查" (the dialog), "检查结论" (the line above the
// table), "检查报告" (the table: a row a step, columns as below).
class SourceCheckDialog final : public QDialog {
    Q_OBJECT

public:
    enum Column { source, step, lookedFor, outcome, reason, pattern, address, columnCount };

    explicit SourceCheckDialog(QWidget* parent);

    // Shows steps: the verdict line and a row a step. The reason column
    // holds the reason in Chinese, its tooltip the reason as the request
    // or the check worded it; the pattern column the descriptor field the
    // pattern is written in, its tooltip the pattern's name.
    void setReport(const std::vector<health::StepReport>& steps);

private:
    QLabel* verdict_;
    QTreeWidget* table_;
};

// The line above the table: every step ok, or how many were not (UTF-8).
QString sourceCheckVerdict(const std::vector<health::StepReport>& steps);

}  // namespace kestrune::gui
