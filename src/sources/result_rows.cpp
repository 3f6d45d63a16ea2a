#include "sources/result_rows.h"

#include "text/gbk.h"

namespace kestrune::sources {

bool appendResultRow(ui::MainControls& controls, const ResultRow& row) {
    ui::ListView& list = controls.超级列表框1();
    const int index = list.appendRow();
    if (index < 0) return false;
    for (int column = 0; column < static_cast<int>(row.size()); ++column)
        list.setCell(index, column, row[static_cast<std::size_t>(column)]);
    return true;
}

bool entryInScope(ui::MainControls& controls, const std::string& title, const std::string& author) {
    const int scope = controls.组合框_搜索自定义().selectedIndex();
    const std::string searchText = controls.编辑框_搜索().text();
    switch (scope) {
        case 0: return text::containsText(title, searchText) || text::containsText(author, searchText);
        case 1: return text::containsText(title, searchText);
        case 2: return text::containsText(author, searchText);
        default: return false;
    }
}

}  // namespace kestrune::sources
