#include "sources/book_details.h"

#include "http/http_request.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/placeholder_cover.h"
#include "sources/site_flows.h"

namespace kestrune::sources {

void showSelectedBook(ui::AppContext& context) {
    context.tasks.startBackgroundTask(ui::Lane::detail,
                                      [&context](const ui::TaskToken& token) { loadBookDetails(context, token); });
}

BookDetails loadBookDetails(ui::AppContext& context, const ui::TaskToken& token) {
    BookDetails details;
    ui::MainControls& controls = context.controls;
    ui::ListView& list = controls.超级列表框1();
    // The row is read afresh for every cell: the user may move on meanwhile
    // (and then a newer task supersedes this one). Column 6, then column 7:
    // one statement each, as the operands of one "+" are read in either order.
    std::string address = list.cell(list.selectedRow(), 6);
    address += list.cell(list.selectedRow(), 7);
    // The row's two cells are the site's root (or a link the site gave) and
    // a path from its page: together they must still name the selected
    // source's site, whatever the page put in them.
    const SiteDescriptor* bookSource = site(controls.组合框_小说书源().selectedIndex());
    const std::string page = http::fetchSitePage(address, bookSource != nullptr ? bookSource->root() : std::string(),
                                                 token.abortPredicate());
    if (token.superseded()) return details;

    const SiteDescriptor* source = site(controls.组合框_小说书源().selectedIndex());
    std::string picture;
    if (source != nullptr) {
        if (std::optional<std::string> cover = findCoverAddress(*source, page)) {
            details.coverAddress = *cover;
            picture = http::readUrlBytes(*cover, token.abortPredicate());
        } else {
            details.placeholder = true;
            picture = placeholderCover();
        }
    }
    if (token.superseded()) return details;

    // A row without a title leaves the detail area as it is.
    if (list.cell(list.selectedRow(), 1).empty()) return details;
    controls.图片框1().setPicture(picture);
    controls.编辑框_小说书名().setText(list.cell(list.selectedRow(), 1));
    controls.编辑框_作者().setText(list.cell(list.selectedRow(), 2));
    controls.编辑框_简介().setText(cleanListingText(list.cell(list.selectedRow(), 0)));
    details.shown = !token.superseded();
    return details;
}

}  // namespace kestrune::sources
