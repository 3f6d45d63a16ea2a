// The main window's own behaviour: its initial content, filling the
// book-source, category and scope combo boxes, the Enter key, the disclaimer's
// colour, and what happens when the window is asked to close.
#pragma once

#include <cstdint>
#include <string>

#include "ui/app_context.h"

namespace kestrune::app {

// The disclaimer of 标签_说明: six lines joined by "\r\n".
std::string disclaimerText();

// Puts the content the window has before its created event: captions, the
// disclaimer and the three search scopes.
void setInitialContent(ui::MainControls& controls);

// ---- behaviour ------------------------------------------------------------------

// Refills 组合框_小说类别 from the selected book source; nothing selected.
// With no book source selected the combo box is left as it is.
void fillCategoryCombo(ui::MainControls& controls);

void onWindowCreated(ui::AppContext& context);
// The user picked a book source.
void onSourceChanged(ui::AppContext& context);
// A key in 编辑框_搜索: Enter runs the search, any other key nothing.
void onSearchKey(ui::AppContext& context, int key);

// The disclaimer's colour for a drawn number 1..7 (0xRRGGBB); 0 outside.
ui::Rgb disclaimerColour(int number);
// One tick of 时钟1: a generator seeded from seed draws 1..7 and colours
// 标签_说明. onTimerTick seeds from the millisecond clock.
void colourDisclaimer(ui::MainControls& controls, std::uint32_t seed);
void onTimerTick(ui::AppContext& context);

// The close question when a download was asked for, then the end of the
// process with code 0.
void onCloseRequested(ui::AppContext& context);

}  // namespace kestrune::app
