// The search status box shows its whole text. A finished search writes its
// time, its count and, when pages could not be fetched, a note saying how
// many — more than the box's width holds. So the box takes, while its text
// needs it, the room its row leaves free to its right; should even that be
// too narrow, it shows the text's end (the count and the note), and its
// tooltip holds the whole text always.
#pragma once

#include <QRect>

class QLineEdit;

namespace kestrune::gui {

// Fits box to its text: place is its place in the layout, rightEdge the x
// its row is free up to. Called after each change of the text.
void fitStatusLine(QLineEdit& box, const QRect& place, int rightEdge);

}  // namespace kestrune::gui
