// The `search` command's work, without the command line: a search run through
// in-memory controls exactly as the window runs it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sources/result_rows.h"
#include "ui/desktop.h"

namespace kestrune::cli {

struct HeadlessSearchResult {
    std::vector<sources::ResultRow> rows;  // 超级列表框1 after the search (GBK)
    std::string status;                    // 编辑框_搜索显示框 (GBK)
    std::vector<ui::MessageBoxRequest> messages;
    int selectedRow = -1;
};

// Opens the in-memory window (its created event fills the combo boxes), picks
// source and scope as a user would, types text (GBK) into 编辑框_搜索 and runs
// the search. Message boxes are answered with their first button; onMessage
// sees each as it is shown. The row event starts no detail loading here.
HeadlessSearchResult runHeadlessSearch(int source, int scope, const std::string& text,
                                       const std::function<void(const ui::MessageBoxRequest&)>& onMessage = {});

}  // namespace kestrune::cli
