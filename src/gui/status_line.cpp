#include "gui/status_line.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>

#include <algorithm>

namespace kestrune::gui {

namespace {

// Qt's line edit keeps this much room on each side of its text, inside the
// frame and the margins.
constexpr int kLineEditTextMargin = 2;

// The width box needs to show text whole.
int neededWidth(const QLineEdit& box, const QString& text) {
    const int frame = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &box) : 0;
    const QMargins margins = box.textMargins() + box.contentsMargins();
    // One pixel more for the cursor drawn after the last character.
    return box.fontMetrics().horizontalAdvance(text) + 2 * frame + 2 * kLineEditTextMargin + margins.left() +
           margins.right() + 1;
}

}  // namespace

void fitStatusLine(QLineEdit& box, const QRect& place, int rightEdge) {
    const QString text = box.text();
    box.setToolTip(text);
    const int needed = neededWidth(box, text);
    const int width = std::clamp(needed, place.width(), std::max(place.width(), rightEdge - place.left()));
    box.setGeometry(place.left(), place.top(), width, place.height());
    // Whole: from its start. Too long even so: its end, where the count
    // and the note are.
    box.setCursorPosition(needed <= width ? 0 : static_cast<int>(text.size()));
}

}  // namespace kestrune::gui
