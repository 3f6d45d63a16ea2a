// The detail view: when the current row of the result list changes, the
// book's cover goes into 图片框1 and its title, author and introduction into
// the three edit boxes.
//
// The texts come from the row itself; the cover address is found on the
// book's page (the row's last two cells joined), and the picture is read from
// that address. A page that names no cover gives the built-in placeholder.
//
// Each row event starts a background task of the detail lane; a newer one
// supersedes it, so the picture and the texts on screen belong to the row
// selected last.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/app_context.h"

namespace kestrune::sources {

// 超级列表框1: the current row changed.
void showSelectedBook(ui::AppContext& context);

// What loadBookDetails found and did.
struct BookDetails {
    // The detail area was written (the row had a title and the work was not
    // superseded).
    bool shown = false;
    // The cover address found on the book page; empty when none was.
    std::string coverAddress;
    // The placeholder was used: the page names no cover.
    bool placeholder = false;
};

// The work of a row event, run to its end under token (a task of the detail
// lane, or a command's own thread).
BookDetails loadBookDetails(ui::AppContext& context, const ui::TaskToken& token);

}  // namespace kestrune::sources
