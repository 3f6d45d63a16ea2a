// The detail view and the download button, around the engine's details and
// file flows.
#include <string>

#include "app/presenter.h"
#include "sources/file_links.h"
#include "sources/listing_cleanup.h"

namespace kestrune::app {

void showSelectedBook(AppContext& context) {
    context.tasks.startBackgroundTask(ui::Lane::detail,
                                      [&context](const ui::TaskToken& token) { loadBookDetails(context, token); });
}

namespace {

// A row of every source at once: its book from the source the row uses,
// with that source's own cells.
BookDetails loadAllSourcesRowDetails(AppContext& context, const ui::TaskToken& token) {
    BookDetails details;
    ui::MainControls& controls = context.controls;
    const std::optional<RowOfSource> row = rowOfSource(context, controls.超级列表框1().selectedRow());
    if (!row) return details;
    const sources::BookCover cover =
        sources::details(context.session, {row->source, row->cells[6] + row->cells[7]}, callerFor(context, token));
    if (cover.superseded || token.superseded()) return details;
    details.coverAddress = cover.address;
    details.placeholder = cover.placeholder;
    if (row->cells[1].empty()) return details;
    controls.图片框1().setPicture(cover.bytes);
    controls.编辑框_小说书名().setText(row->cells[1]);
    controls.编辑框_作者().setText(row->cells[2]);
    controls.编辑框_简介().setText(cleanListingText(row->cells[0]));
    details.shown = !token.superseded();
    return details;
}

}  // namespace

BookDetails loadBookDetails(AppContext& context, const ui::TaskToken& token) {
    BookDetails details;
    ui::MainControls& controls = context.controls;
    ui::ListView& list = controls.超级列表框1();
    // The row is read afresh for every cell: the user may move on meanwhile
    // (and then a newer task supersedes this one). Column 6, then column 7:
    // one statement each, as the operands of one "+" are read in either order.
    if (list.sourceColumnShown()) return loadAllSourcesRowDetails(context, token);
    const sources::DetailsQuery query{[&controls] { return controls.组合框_小说书源().selectedIndex(); },
                                      [&list] {
                                          std::string address = list.cell(list.selectedRow(), 6);
                                          address += list.cell(list.selectedRow(), 7);
                                          return address;
                                      }};
    const sources::BookCover cover = sources::details(context.session, query, callerFor(context, token));
    if (cover.superseded || token.superseded()) return details;
    details.coverAddress = cover.address;
    details.placeholder = cover.placeholder;

    // A row without a title leaves the detail area as it is.
    if (list.cell(list.selectedRow(), 1).empty()) return details;
    controls.图片框1().setPicture(cover.bytes);
    controls.编辑框_小说书名().setText(list.cell(list.selectedRow(), 1));
    controls.编辑框_作者().setText(list.cell(list.selectedRow(), 2));
    controls.编辑框_简介().setText(cleanListingText(list.cell(list.selectedRow(), 0)));
    details.shown = !token.superseded();
    return details;
}

void onDownloadButton(AppContext& context) {
    // The download window at work stays as it is, its transfer untouched:
    // the press only shows it.
    if (context.state.downloadRunning) {
        context.desktop.raiseDownloadWindow();
        return;
    }
    ui::MainControls& controls = context.controls;
    context.state.downloadStarted = true;
    ui::ListView& list = controls.超级列表框1();
    const int row = list.selectedRow();
    std::string title = list.cell(row, 1);
    std::string linkSuffix = list.cell(row, 7);
    // No book chosen: nothing to name a file after, nothing to fetch.
    if (row < 0 || title.empty()) return;

    // The source is read as the press finds it; the page fetches that
    // follow handle pending messages, and a source picked meanwhile changes
    // nothing here. A row of every source at once uses its own source.
    int source = controls.组合框_小说书源().selectedIndex();
    if (list.sourceColumnShown()) {
        const std::optional<RowOfSource> chosen = rowOfSource(context, row);
        if (!chosen) return;
        source = chosen->source;
        title = chosen->cells[1];
        linkSuffix = chosen->cells[7];
    }
    const sources::SiteDescriptor* site = context.session.site(source);
    if (site == nullptr) return;
    sources::Caller caller;
    if (context.pumpWhileWaiting) caller.waiting = ui::pumpPendingMessages;
    if (const std::optional<sources::DownloadTarget> target =
            sources::resolveFile(context.session, {source, title, linkSuffix, std::nullopt}, caller)) {
        if (sources::keepsDownloadAddress(*site)) context.state.downloadAddress = target->address;
        ui::DownloadControls& window = context.desktop.openDownloadWindow(context.downloadWindowEvents);
        window.编辑框_下载地址().setText(target->address);
        window.setTitle(target->title);
    }
}

}  // namespace kestrune::app
