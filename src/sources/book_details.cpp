#include "sources/book_details.h"

#include "http/http_request.h"
#include "http/transport.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/placeholder_cover.h"
#include "sources/site_flows.h"

namespace kestrune::sources {

namespace {

// Sites serve pictures to browsers; the agent of the page fetch is sent.
constexpr const char* kPictureAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
constexpr std::chrono::seconds kPictureTimeout{30};

}  // namespace

std::string readUrlBytes(const std::string& address, std::function<bool()> cancelled) {
    if (address.empty()) return {};
    http::Transfer transfer;
    transfer.url = address;
    transfer.userAgent = kPictureAgent;
    transfer.connectTimeout = kPictureTimeout;
    transfer.stallTimeout = kPictureTimeout;
    transfer.maxBodyBytes = kMaxPictureBytes;
    transfer.cancelled = std::move(cancelled);
    http::TransferResult result = http::perform(transfer);
    if (result.error != http::TransferError::None) return {};
    return std::move(result.body);
}

void showSelectedBook(ui::AppContext& context) {
    context.tasks.startBackgroundTask(ui::Lane::detail, [&context](const ui::TaskToken& token) {
        loadBookDetails(context, token);
    });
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
    const std::string page = http::fetchPageText(address, token.abortPredicate());
    if (token.superseded()) return details;

    const SiteDescriptor* source = site(controls.组合框_小说书源().selectedIndex());
    std::string picture;
    if (source != nullptr) {
        if (std::optional<std::string> cover = findCoverAddress(*source, page)) {
            details.coverAddress = *cover;
            picture = readUrlBytes(*cover, token.abortPredicate());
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
