#include "app/main_window_model.h"

#include <chrono>
#include <random>

#include "app/presenter.h"
#include "sources/descriptor_fault_words.h"
#include "sources/site_descriptor.h"
#include "text/gbk.h"

namespace kestrune::app {

using namespace text::literals;

namespace {

const std::string& tenSpaces() {
    static const std::string spaces(10, ' ');
    return spaces;
}

}  // namespace

std::string disclaimerText(const std::string& updateRoot) {
    const std::string crlf = "\r\n";
    // The last sentence is followed by the maker's address (the root of the
    // update page), far enough to the right that the label wraps it onto a
    // line of its own.
    return u8"免责声明："_gbk + crlf + tenSpaces() + u8"本软件所有数据均来自网络，本软件只作为学习、技术交流。"_gbk +
           crlf + tenSpaces() + u8"本软件对信息内容的合法性、准确性、可靠性、完整性等概不"_gbk + crlf + tenSpaces() +
           u8"负责，也不因网页等信息内容引起的任何纠纷承担任何法律责"_gbk + crlf + tenSpaces() +
           u8"任。如有侵权请联系删除！谢谢合作！！！"_gbk + std::string(70, ' ') + updateRoot + crlf + tenSpaces();
}

void setInitialContent(ui::MainControls& controls, const std::string& updateRoot) {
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
    controls.标签_说明().setText(disclaimerText(updateRoot));
    controls.超级链接框1().setText(u8"检查更新"_gbk);
    ui::ComboBox& scope = controls.组合框_搜索自定义();
    scope.clear();
    scope.addItem(u8"书名和作者"_gbk, 0);
    scope.addItem(u8"书名"_gbk, 1);
    scope.addItem(u8"作者"_gbk, 2);
}

void fillCategoryCombo(ui::MainControls& controls, const sources::Session& session) {
    const int selected = controls.组合框_小说书源().selectedIndex();
    ui::ComboBox& combo = controls.组合框_小说类别();
    // Every source at once has no categories of its own.
    if (selected == session.siteCount()) {
        combo.clear();
        return;
    }
    const sources::SiteDescriptor* source = session.site(selected);
    if (source == nullptr) return;
    combo.clear();
    long long value = 0;
    for (const sources::SiteCategory& category : source->categories) combo.addItem(category.name, value++);
}

void onWindowCreated(AppContext& context) {
    ui::MainControls& controls = context.controls;
    ui::ComboBox& sourceBox = controls.组合框_小说书源();
    const sources::Session& session = context.session;
    for (int source = 0; source < session.siteCount(); ++source) sourceBox.addItem(session.site(source)->name, source);
    // The last item searches every source at once.
    sourceBox.addItem(allSourcesItem(), session.siteCount());
    sourceBox.select(0);
    offerOtherSources(context);
    fillCategoryCombo(controls, session);
    controls.组合框_搜索自定义().select(0);
    controls.时钟1().setPeriod(1000);
    // The user's descriptors had a fault: the built-ins serve, and this says
    // why, once.
    if (const std::optional<std::string> fault = context.session.takeSitesFault())
        ui::showMessage(context.desktop,
                        text::gbkFromUtf8(sources::descriptorFaultInChinese(*fault)) + u8"（使用内置书源）"_gbk,
                        u8"书源文件有误"_gbk, ui::MessageButtons::ok, ui::MessageIcon::error);
}

void onSourceChanged(AppContext& context) {
    context.controls.编辑框_搜索显示框().setText({});
    context.controls.超级列表框1().deleteAllRows();
    // The 书源 column belongs to the search of every source.
    leaveAllSourcesList(context);
    if (allSourcesSelected(context)) context.controls.超级列表框1().setSourceColumnShown(true);
    fillCategoryCombo(context.controls, context.session);
}

void onSearchKey(AppContext& context, int key) {
    if (key == ui::keyEnter) runSearch(context);
}

ui::Rgb disclaimerColour(int number) {
    // The colours as red, green, blue.
    static constexpr std::array<ui::Rgb, 7> colours = {
        0x8080FF, 0xFFA8FF, 0x80E000, 0xFF0000, 0x0000FF, 0x9000FF, 0x000000,
    };
    return number >= 1 && number <= 7 ? colours[number - 1] : 0;
}

void colourDisclaimer(ui::MainControls& controls, std::uint32_t seed) {
    std::mt19937 generator(seed);
    const int number = std::uniform_int_distribution<>(1, 7)(generator);
    controls.标签_说明().setTextColor(disclaimerColour(number));
}

void onTimerTick(AppContext& context) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    colourDisclaimer(context.controls, static_cast<std::uint32_t>(milliseconds.count()));
}

void onCloseRequested(AppContext& context) {
    if (context.state.downloadStarted) {
        const ui::MessageAnswer answer = context.desktop.showMessage(
            {u8"是否立即打开下载目录？"_gbk, u8"询问"_gbk, ui::MessageButtons::yesNo, ui::MessageIcon::question});
        if (answer != ui::MessageAnswer::yes) {
            context.desktop.endProcess(0);
            return;
        }
        const std::string& directory = context.state.downloadDirectory;
        context.desktop.exploreFolder(directory.empty() ? context.desktop.programDirectory() : directory);
    }
    // Background tasks are detached and superseded, never waited for: ending
    // the process takes them with it.
    context.desktop.endProcess(0);
}

}  // namespace kestrune::app
