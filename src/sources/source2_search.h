// The searches of source 2 (久久小说), one by title and one by author: each
// posts its form, reads the hit count and the last result page's address from
// the answer, and lists every result page. Entries are not filtered, and
// nothing here handles pending window messages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sources/listing_loop.h"

namespace kestrune::sources {

enum class Source2Form { title, author };

// What a search form's answer tells. All three texts are empty unless the
// answer carries a link to its last result page.
struct Source2Answer {
    std::string lastPageLink;  // path of the last result page
    std::string answerText;    // the answer page (GBK)
    std::string hitCount;      // digits, or empty after a message
};

void searchSource2Title(const ListingRun& run, const std::string& text);
void searchSource2Author(const ListingRun& run, const std::string& text);
// Both searches: the two forms are posted side by side, and the title
// search's rows come first.
void searchSource2Both(const ListingRun& run, const std::string& text);

// Posts the form with text (GBK, sent UTF-8 percent-encoded).
Source2Answer postSource2Search(const ListingRun& run, const std::string& text, Source2Form form);
// Posts the form alone: the answer page as GBK text (empty when the post
// failed).
std::string postSource2Form(const std::string& text, Source2Form form, std::function<bool()> cancelled = {});
// Result page index (counted from 0) of an answer whose last result page is
// lastPageLink: the link up to its last "-", the index, ".html".
std::string source2ResultPageAddress(const std::string& root, const std::string& lastPageLink, long long index);
// The hit count of an answer page, or empty text after a message box.
std::string readSource2HitCount(ui::Desktop& desktop, const std::string& answerText);
// The number of result pages for a hit count as text: empty for none, "1"
// below ten hits, else ten to a page, rounded up, at most kMaxListedPages.
std::string source2PageCount(const std::string& hitCount);

// The entries of a result page.
std::vector<ListingEntry> source2SearchEntries(const std::string& page, const std::string& root);

}  // namespace kestrune::sources
