// The main window's own behaviour: its initial content, filling the
// book-source, category and scope combo boxes, the Enter key, the disclaimer's
// colour, and what happens when the window is asked to close.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_context.h"
#include "sources/site_roots.h"

namespace kestrune::app {

// The disclaimer of 标签_说明: six lines joined by "\r\n", the last one
// naming the maker's address (updateRoot, the root of the update page; the
// built-in one unless given).
std::string disclaimerText(const std::string& updateRoot = sources::builtinSiteRoot(sources::SiteRoot::update));

// Puts the content the window has before its created event: captions, the
// disclaimer (naming updateRoot) and the three search scopes.
void setInitialContent(ui::MainControls& controls,
                       const std::string& updateRoot = sources::builtinSiteRoot(sources::SiteRoot::update));

// ---- behaviour ------------------------------------------------------------------

// Refills 组合框_小说类别 from the selected book source; nothing selected.
// With no book source selected the combo box is left as it is; with every
// source at once (the last item) it is emptied.
void fillCategoryCombo(ui::MainControls& controls, const sources::Session& session);

void onWindowCreated(AppContext& context);
// The user picked a book source.
void onSourceChanged(AppContext& context);
// A key in 编辑框_搜索: Enter runs the search, any other key nothing.
void onSearchKey(AppContext& context, int key);

// The disclaimer's colour for a drawn number 1..7 (0xRRGGBB); 0 outside.
ui::Rgb disclaimerColour(int number);
// One tick of 时钟1: a generator seeded from seed draws 1..7 and colours
// 标签_说明. onTimerTick seeds from the millisecond clock.
void colourDisclaimer(ui::MainControls& controls, std::uint32_t seed);
void onTimerTick(AppContext& context);

// The close question when a download was asked for, then the end of the
// process with code 0.
void onCloseRequested(AppContext& context);

}  // namespace kestrune::app
