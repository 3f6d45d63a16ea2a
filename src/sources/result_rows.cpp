/*
 * Implements the scope test: a switch on the scope picks which of title and author must contain
 * the search text, and an unknown scope keeps nothing.
 */
#include "sources/result_rows.h"

#include "text/gbk.h"

namespace kestrune::sources {

bool entryInScope(int scope, const std::string& searchText, const std::string& title, const std::string& author) {
    switch (scope) {
        case 0: return text::containsText(title, searchText) || text::containsText(author, searchText);
        case 1: return text::containsText(title, searchText);
        case 2: return text::containsText(author, searchText);
        default: return false;
    }
}

}  // namespace kestrune::sources
