/*
 * Checks at compile time that both window layout tables sit in enum order, so layoutOf can index
 * them directly, and builds the result list's columns.
 */
#include "ui/main_layout.h"

#include "ui/download_layout.h"

#include "text/gbk.h"

namespace kestrune::ui {

using namespace text::literals;

namespace {

// The table is indexed by MainControl: each row must sit at its own index.
constexpr bool tableInOrder() {
    // A row out of place would make layoutOf return another control's layout; the static_assert
    // below turns that into a build error.
    for (int i = 0; i < kMainControlCount; ++i)
        if (static_cast<int>(kMainWindowLayout[i].id) != i) return false;
    return true;
}
static_assert(tableInOrder(), "kMainWindowLayout rows must follow the order of MainControl");

constexpr bool downloadTableInOrder() {
    for (int i = 0; i < kDownloadControlCount; ++i)
        if (static_cast<int>(kDownloadWindowLayout[i].id) != i) return false;
    return true;
}
static_assert(downloadTableInOrder(), "kDownloadWindowLayout rows must follow the order of DownloadControl");

}  // namespace

const std::array<ListColumn, kResultColumnCount>& resultListColumns() {
    // Built once on first use; columns 0, 6 and 7 have width 0, so they hold cell text other code
    // reads back but never show.
    static const std::array<ListColumn, kResultColumnCount> columns = {{
        {u8"封面"_gbk, 0, false},
        {u8"书名"_gbk, 160, true},
        {u8"作者"_gbk, 150, true},
        {u8"大小"_gbk, 110, true},
        {u8"发布者"_gbk, 110, true},
        {u8"发布时间"_gbk, 114, true},
        {u8"连接前缀"_gbk, 0, false},
        {u8"连接后缀"_gbk, 0, false},
    }};
    return columns;
}

}  // namespace kestrune::ui
