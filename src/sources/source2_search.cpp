/*
 * Runs source 2's searches. postSource2Form posts the title or author form and turns the UTF-8
 * answer into GBK. readAnswer takes the last-page link and the hit count from that answer.
 * listAnswer then either lists that one page or builds every result page address from the hit
 * count and hands them to listPages, where source2SearchEntries cuts each page into entries. The
 * ListingRun passed along is checked for being superseded before and after each post, so a run
 * that has been replaced stops without reading or listing anything.
 */
#include "sources/source2_search.h"

#include <algorithm>

#include "http/com_request.h"
#include "http/http_request.h"
#include "http/transport.h"
#include "http/url_encode.h"
#include "match/regex_matcher.h"
#include "sources/listing_cleanup.h"
#include "sources/pages_in_order.h"
#include "sources/result_rows.h"
#include "sources/site_roots.h"
#include "sources/source2_site.h"
#include "text/gbk.h"

namespace kestrune::sources {

using namespace kestrune::text::literals;

namespace {

const std::string& patternRejected() { return u8"正则创建失败，请检查正则表达式语句是否有误！"_gbk; }
const std::string& nothingMatched() { return u8"匹配失败，请检检查正则语句是否有误，数量：0"_gbk; }
const std::string& messageTitle() { return u8"信息："_gbk; }

// Both forms percent-encode the keyword the same way; only the author form appends the encoded 搜索
// after its tail, while the title form ends at its valueless "&Submit=" field.
std::string formBody(const std::string& text, Source2Form form) {
    const std::string keyword = http::urlEncode(text, std::nullopt, true);
    if (form == Source2Form::title)
        return std::string(source2::kTitleBodyHead) + keyword + std::string(source2::kTitleBodyTail);
    return std::string(source2::kAuthorBodyHead) + keyword + std::string(source2::kAuthorBodyTail) +
           http::urlEncode(u8"搜索"_gbk, std::nullopt, true);
}

// The last result page's link up to and including its last "-": the pages
// are that prefix + index + ".html". Empty when the link holds no "-".
std::string pagePrefix(const std::string& lastPageLink) {
    // findLastText counts from 1 and gives -1 when the text is absent, so dash is also the length
    // to keep: for "/s/abc-4.html" the last "-" is at 7 and the prefix is "/s/abc-".
    const long long dash = text::findLastText(lastPageLink, "-");
    if (dash < 1) return {};
    return lastPageLink.substr(0, static_cast<std::size_t>(dash));
}

// Every entry, and no pending messages handled.
constexpr PageListing kResultPage{source2SearchEntries, EntryFilter::none, MessagesAfterEntry::no};

void listResultPages(const ListingRun& run, const std::string& root, const Source2Answer& answer) {
    // An empty page count reads as 0, so no address is built; 25 hits give "3" and the page
    // indices 0, 1 and 2.
    const long long pages = text::atoiText(source2PageCount(answer.hitCount));
    std::vector<std::string> addresses;
    for (long long i = 1; i <= pages; ++i) addresses.push_back(source2ResultPageAddress(root, answer.lastPageLink, i - 1));
    listPages(run, addresses, root, kResultPage);
}

// What an answer page tells (a message box when it names no hit count).
Source2Answer readAnswer(ui::Desktop& desktop, const std::string& answerText) {
    match::RegexMatcher lastPage;
    lastPage.create(source2::lastPagePattern(), answerText);
    // Without a last-page link the answer stays empty, so listAnswer stops and no hit-count
    // message box is shown.
    if (lastPage.matchCount() < 1) return {};
    Source2Answer answer;
    answer.answerText = answerText;
    answer.lastPageLink = lastPage.subMatchText(1, 1);
    answer.hitCount = readSource2HitCount(desktop, answerText);
    return answer;
}

// Lists the result pages a form's answer names.
void listAnswer(const ListingRun& run, const Source2Answer& answer, Source2Form form) {
    // Empty when readAnswer found no last-page link, or after a failed hit-count read that has
    // already shown its message box.
    if (answer.hitCount.empty()) return;
    const std::string root = siteRoot(SiteRoot::source2);
    const long long hits = text::atoiText(answer.hitCount);
    // The last-page link is the one result page below ten hits for the
    // title search, but only for exactly one hit for the author search: two
    // to nine hits go through the page loop there (one page, index 0).
    if (form == Source2Form::title ? hits < 10 : hits == 1) {
        listPage(run, root + answer.lastPageLink, root, kResultPage);
        return;
    }
    listResultPages(run, root, answer);
}

}  // namespace

// With root "R", link "/s/abc-4.html" and index 0 this gives "R/s/abc-0.html"; for a link with no
// "-" only the index and ".html" follow root.
std::string source2ResultPageAddress(const std::string& root, const std::string& lastPageLink, long long index) {
    return root + pagePrefix(lastPageLink) + std::to_string(index) + ".html";
}

std::string postSource2Form(const std::string& text, Source2Form form, std::function<bool()> cancelled) {
    http::ComRequest request;
    request.url = siteRoot(SiteRoot::source2) + std::string(source2::kSearchFormPath);
    request.method = http::Method::Post;
    request.bodyText = formBody(text, form);
    request.cancelled = std::move(cancelled);
    // The answer comes in UTF-8.
    return text::gbkFromUtf8(http::comHttpRequest(request).bytes);
}

Source2Answer postSource2Search(const ListingRun& run, const std::string& text, Source2Form form) {
    if (run.superseded()) return {};
    const std::string answerText = postSource2Form(text, form, run.cancelled());
    // Checked again after the post, which can take long, so a run replaced in the meantime neither
    // parses the answer nor shows a message box.
    if (run.superseded()) return {};
    return readAnswer(run.desktop, answerText);
}

std::string readSource2HitCount(ui::Desktop& desktop, const std::string& answerText) {
    match::RegexMatcher hitCount;
    // Case-insensitive, one line, every match, "#引号" standing for a quote.
    if (!hitCount.create(source2::hitCountPattern(), answerText, false, false, true, true)) {
        ui::showMessage(desktop, patternRejected(), messageTitle(), ui::MessageButtons::ok,
                        ui::MessageIcon::error);
        return {};
    }
    if (hitCount.matchCount() < 1) {
        ui::showMessage(desktop, nothingMatched(), messageTitle(), ui::MessageButtons::ok,
                        ui::MessageIcon::error);
        return {};
    }
    // Group 2 of the first match; group 1 holds the style attribute's value.
    return hitCount.subMatchText(1, 2);
}

std::string source2PageCount(const std::string& hitCount) {
    const long long n = text::atoiText(hitCount);
    // Zero, negative or non-numeric text (atoiText reads it as 0) means no pages.
    if (n <= 0) return {};
    if (n < 10) return "1";
    // Ten results to a page, rounded up and capped at kMaxListedPages: 10 hits give 1, 11 give 2,
    // 25 give 3.
    return std::to_string(std::min(n / 10 + (n % 10 == 0 ? 0 : 1), kMaxListedPages));
}

void searchSource2Title(const ListingRun& run, const std::string& text) {
    // Connections for the result pages, made while the form is under way.
    const http::SpareConnections spares(siteRoot(SiteRoot::source2), kPagesInFlight - 1);
    // spares lives until this function returns, so its connections outlast the whole listing
    // below.
    listAnswer(run, postSource2Search(run, text, Source2Form::title), Source2Form::title);
}

void searchSource2Author(const ListingRun& run, const std::string& text) {
    const http::SpareConnections spares(siteRoot(SiteRoot::source2), kPagesInFlight - 1);
    listAnswer(run, postSource2Search(run, text, Source2Form::author), Source2Form::author);
}

void searchSource2Both(const ListingRun& run, const std::string& text) {
    static constexpr Source2Form kForms[2] = {Source2Form::title, Source2Form::author};
    const http::SpareConnections spares(siteRoot(SiteRoot::source2), kPagesInFlight - 1);
    // Fetch i posts the form kForms[i] with the run's cancel check; handler i sends that answer
    // down the same readAnswer and listAnswer path as a single search, and returns false once the
    // run has been superseded.
    fetchPagesInOrder(
        run, 2,
        [&text](std::size_t i, const std::function<bool()>& cancelled) {
            return postSource2Form(text, kForms[i], cancelled);
        },
        [&run](std::size_t i, const std::string& answerText) {
            if (run.superseded()) return false;
            listAnswer(run, readAnswer(run.desktop, answerText), kForms[i]);
            return !run.superseded();
        },
        WhileWaiting::nothing);
}

std::vector<ListingEntry> source2SearchEntries(const std::string& page, const std::string& root) {
    return entriesOfMatches(source2::searchEntryPattern(), page, [&](const match::RegexMatcher& m, int i) {
        ListingEntry entry;
        entry.title = cleanListingText(m.subMatchText(i, 5));
        entry.author = cleanListingText(m.subMatchText(i, 6));
        // Row order: introduction, title, author, size (group 13), a fixed GBK text, date (group
        // 15), the site root and the book path (group 3); size, date and path are not passed
        // through cleanListingText.
        entry.row = {cleanListingText(m.subMatchText(i, 8)),
                     entry.title,
                     entry.author,
                     m.subMatchText(i, 13),
                     u8"未知"_gbk,
                     m.subMatchText(i, 15),
                     root,
                     m.subMatchText(i, 3)};
        return entry;
    });
}

}  // namespace kestrune::sources
