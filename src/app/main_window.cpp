/*
 * Describes the main window for three fixed book sources and handles its events. The title, the
 * control layout table, the result list's eight columns and the shared indentation are each built
 * once in a function-local static; the disclaimer text is rebuilt on every call. setInitialContent
 * must run before onWindowCreated: it writes the captions and search scopes, and the created
 * handler then fills the source box, selects the first source and the first scope, fills the
 * categories for that source and starts the timer. A source change clears the status box and the
 * list and refills the categories. Each timer tick recolours the disclaimer. A close request may
 * first offer to open the download folder, then ends the process.
 */
#include "app/main_window.h"

#include <chrono>
#include <random>

#include "sources/search_driver.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::app {

using namespace text::literals;

namespace {

// Indents the disclaimer's lines.
const std::string& tenSpaces() {
    static const std::string spaces(10, ' ');
    return spaces;
}

}  // namespace

const std::string& mainWindowTitle() {
    static const std::string title = "Kestrune  by Quorvel";
    return title;
}

// The names are the same as the MainControls accessors used below; the table is built on the first
// call and returned by reference.
const std::vector<ControlLayout>& mainWindowControls() {
    static const std::vector<ControlLayout> controls = {
        {"超级列表框1", ControlKind::listView, 14, 8, 645, 230},
        {"标签_小说书源", ControlKind::label, 15, 244, 30, 23},
        {"组合框_小说书源", ControlKind::comboBox, 47, 243, 84, 20},
        {"标签_小说类别", ControlKind::label, 143, 243, 30, 24},
        {"组合框_小说类别", ControlKind::comboBox, 174, 243, 90, 20},
        {"标签_小说页码", ControlKind::label, 268, 243, 31, 24},
        {"前一页", ControlKind::button, 299, 243, 24, 24},
        {"组合框_获取页码", ControlKind::comboBox, 325, 243, 43, 20},
        {"后一页", ControlKind::button, 369, 243, 24, 24},
        {"编辑框_搜索", ControlKind::editBox, 396, 245, 89, 20},
        {"组合框_搜索自定义", ControlKind::comboBox, 488, 243, 89, 20},
        {"搜索按钮", ControlKind::button, 590, 240, 32, 28},
        {"按钮_下载", ControlKind::button, 628, 240, 32, 28},
        {"编辑框_搜索显示框", ControlKind::editBox, 16, 273, 360, 24},
        {"图片框1", ControlKind::pictureBox, 17, 307, 239, 349},
        {"标签_书名", ControlKind::label, 278, 308, 64, 16},
        {"编辑框_小说书名", ControlKind::editBox, 342, 307, 230, 20},
        {"标签_简介", ControlKind::label, 278, 342, 64, 16},
        {"编辑框_简介", ControlKind::multiLineEditBox, 342, 334, 320, 192},
        {"标签_作者", ControlKind::label, 278, 534, 64, 16},
        {"编辑框_作者", ControlKind::editBox, 342, 533, 180, 20},
        {"标签_说明", ControlKind::label, 279, 553, 385, 87},
        {"超级链接框1", ControlKind::hyperlink, 598, 635, 80, 24},
        {"时钟1", ControlKind::timer, 488, 136, 48, 40},
    };
    return controls;
}

// The order sets the cell index a ResultRow uses: 0 is the cover, and 6 and 7 are the link prefix
// and suffix, each at width 0.
const std::array<ListColumn, resultColumnCount>& resultListColumns() {
    static const std::array<ListColumn, resultColumnCount> columns = {{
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

// The root is read on each call, not cached.
std::string disclaimerText() {
    const std::string crlf = "\r\n";
    // The last sentence is followed by the maker's address (the root of the
    // update page), far enough to the right that the label wraps it onto a
    // line of its own.
    return u8"免责声明："_gbk + crlf +
           tenSpaces() + u8"本软件所有数据均来自网络，本软件只作为学习、技术交流。"_gbk + crlf +
           tenSpaces() + u8"本软件对信息内容的合法性、准确性、可靠性、完整性等概不"_gbk + crlf +
           tenSpaces() + u8"负责，也不因网页等信息内容引起的任何纠纷承担任何法律责"_gbk + crlf +
           tenSpaces() + u8"任。如有侵权请联系删除！谢谢合作！！！"_gbk + std::string(70, ' ') +
           sources::siteRoot(sources::SiteRoot::update) + crlf + tenSpaces();
}

void setInitialContent(ui::MainControls& controls) {
    controls.标签_小说书源().setText(u8"书源："_gbk);
    controls.标签_小说类别().setText(u8"类别："_gbk);
    controls.标签_小说页码().setText(u8"页码："_gbk);
    controls.前一页().setText("<<");
    controls.后一页().setText(">>");
    controls.搜索按钮().setText(u8"搜索"_gbk);
    controls.按钮_下载().setText(u8"下载"_gbk);
    controls.标签_书名().setText(u8"小说书名："_gbk);
    controls.标签_简介().setText(u8"小说简介："_gbk);
    controls.标签_作者().setText(u8"小说作者："_gbk);
    controls.标签_说明().setText(disclaimerText());
    controls.超级链接框1().setText(u8"检查更新"_gbk);
    ui::ComboBox& scope = controls.组合框_搜索自定义();
    // Clearing first keeps a second call from doubling the scopes; their values 0 to 2 equal their
    // indexes.
    scope.clear();
    scope.addItem(u8"书名和作者"_gbk, 0);
    scope.addItem(u8"书名"_gbk, 1);
    scope.addItem(u8"作者"_gbk, 2);
}

// One list of categories per source index, built once; each item's value is its position, so
// source 1 gives eight items valued 0 to 7.
void fillCategoryCombo(ui::MainControls& controls) {
    static const std::array<std::vector<std::string>, 3> categories = {{
        {u8"都市·娱乐"_gbk, u8"武侠·仙侠"_gbk, u8"奇幻·玄幻"_gbk, u8"科幻·灵异"_gbk,
         u8"历史·军事"_gbk, u8"竞技·游戏"_gbk, u8"二次元"_gbk},
        {u8"玄幻·奇幻"_gbk, u8"武侠·仙侠"_gbk, u8"浪漫·言情"_gbk, u8"现代·都市"_gbk,
         u8"历史·军事"_gbk, u8"游戏·竞技"_gbk, u8"科幻·灵异"_gbk, u8"美文·同人"_gbk},
        {u8"穿越小说"_gbk, u8"历史架空"_gbk, u8"总裁豪门"_gbk, u8"言情小说"_gbk,
         u8"玄幻魔法"_gbk, u8"都市异能"_gbk, u8"历史军事"_gbk, u8"网游小说"_gbk},
    }};
    const int source = controls.组合框_小说书源().selectedIndex();
    // No selection (-1) or any index past 2 leaves the category box as it is.
    if (source < 0 || source > 2) return;
    ui::ComboBox& combo = controls.组合框_小说类别();
    combo.clear();
    long long value = 0;
    for (const std::string& item : categories[source]) combo.addItem(item, value++);
}

void onWindowCreated(ui::AppContext& context) {
    ui::MainControls& controls = context.controls;
    ui::ComboBox& sources = controls.组合框_小说书源();
    // Item values equal the indexes that fillCategoryCombo uses to pick a category list.
    sources.addItem(u8"知轩藏书"_gbk, 0);
    sources.addItem(u8"奇书网"_gbk, 1);
    sources.addItem(u8"久久小说"_gbk, 2);
    // Source 0 must be selected before fillCategoryCombo, which reads the selection.
    sources.select(0);
    fillCategoryCombo(controls);
    controls.组合框_搜索自定义().select(0);
    controls.时钟1().setPeriod(1000);
}

void onSourceChanged(ui::AppContext& context) {
    // The old rows and status belong to the previous source.
    context.controls.编辑框_搜索显示框().setText({});
    context.controls.超级列表框1().deleteAllRows();
    fillCategoryCombo(context.controls);
}

void onSearchKey(ui::AppContext& context, int key) {
    // Any key other than Enter is ignored.
    if (key == ui::keyEnter) sources::runSearch(context);
}

ui::Rgb disclaimerColour(int number) {
    // The colours as red, green, blue.
    static constexpr std::array<ui::Rgb, 7> colours = {
        0x8080FF, 0xFFA8FF, 0x80E000, 0xFF0000, 0x0000FF, 0x9000FF, 0x000000,
    };
    // Number 4 gives colours[3]; 0 and 8 give 0.
    return number >= 1 && number <= 7 ? colours[number - 1] : 0;
}

void colourDisclaimer(ui::MainControls& controls, std::uint32_t seed) {
    // The same seed always gives the same colour; the draw is always in 1 to 7, so the 0 fallback
    // never applies here.
    std::mt19937 generator(seed);
    const int number = std::uniform_int_distribution<>(1, 7)(generator);
    controls.标签_说明().setTextColor(disclaimerColour(number));
}

void onTimerTick(ui::AppContext& context) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The cast keeps only the low 32 bits, which is enough for the seed to change between ticks.
    colourDisclaimer(context.controls, static_cast<std::uint32_t>(milliseconds.count()));
}

void onCloseRequested(ui::AppContext& context) {
    // With no download started, the window closes without asking.
    if (context.state.downloadStarted) {
        const ui::MessageAnswer answer = context.desktop.showMessage(
            {u8"是否立即打开下载目录？"_gbk, u8"询问"_gbk, ui::MessageButtons::yesNo,
             ui::MessageIcon::question});
        // Any answer other than yes ends the process without opening a folder.
        if (answer != ui::MessageAnswer::yes) {
            context.desktop.endProcess(0);
            return;
        }
        const std::string& directory = context.state.downloadDirectory;
        // An empty download directory falls back to the program's own directory.
        context.desktop.exploreFolder(directory.empty() ? context.desktop.programDirectory() : directory);
    }
    // Background tasks are detached and superseded, never waited for: ending
    // the process takes them with it.
    context.desktop.endProcess(0);
}

}  // namespace kestrune::app
