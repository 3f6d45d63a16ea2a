/*
 * Drives the main window's model through in-memory controls and an in-memory desktop: what the
 * window shows once it has started, how it reports a fault in the user's site descriptors, what
 * choosing a source, pressing keys and searching do, how the disclaimer is laid out and coloured,
 * and what closing and exit cleanup do. Most tests use a fixture that builds an Application, fills
 * in the initial content and only then raises the created event. The desktop records every message
 * box and shell action, so each test reads them back after the events it raised. Texts are
 * compared as GBK bytes made with the _gbk literal.
 */
#include "app/main_window_model.h"

#include <gtest/gtest.h>

#include <set>

#include "app/application.h"
#include "sources/site_descriptor.h"
#include "text/gbk.h"
#include "ui/memory_controls.h"

namespace kestrune::app {
namespace {

using namespace text::literals;
using ui::MainEventKind;

// The window right after start: initial content, then the created event.
struct StartedWindow : ::testing::Test {
    ui::MemoryControls controls;
    ui::MemoryDesktop desktop;
    // The application takes both the controls and the desktop, so those members are declared
    // first; members are built in declaration order.
    Application application{controls, desktop};

    // Content is set before the created event is raised, the same order the descriptor test below
    // follows for its own windows.
    StartedWindow() {
        setInitialContent(controls);
        controls.raise({MainEventKind::windowCreated});
    }

    // Collects each item's text and checks along the way that every item's value equals its index,
    // so a combo filled out of order or with other values fails here.
    std::vector<std::string> items(ui::ComboBox& combo) {
        std::vector<std::string> texts;
        for (int i = 0; i < combo.itemCount(); ++i) {
            EXPECT_EQ(combo.itemValue(i), i);
            texts.push_back(combo.itemText(i));
        }
        return texts;
    }
};

// The user's descriptors had a fault: the window says it once, in a message
// box in Chinese, and the built-ins fill the source box.
TEST(WindowStart, ADescriptorFaultIsShownOnceAndTheBuiltInsServe) {
    // The session holds the fault as if the user's site files had failed to load, and both starts
    // below share it.
    sources::Session session;
    session.keepSitesFault("/home/u/.config/kestrune/sites/source2.toml:30: file.flow: unknown flow \"x\"");
    ApplicationOptions options;
    options.session = &session;
    // Two windows start on the same session: the first must show the box, the second none. The
    // fault is therefore reported once per session, not once per window.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ui::MemoryControls controls;
        ui::MemoryDesktop desktop;
        Application application{controls, desktop, options};
        setInitialContent(controls);
        controls.raise({MainEventKind::windowCreated});
        EXPECT_EQ(controls.组合框_小说书源().itemCount(), 4) << "the three and 全部书源";
        const auto messages = desktop.messages();
        if (start == 0) {
            ASSERT_EQ(messages.size(), 1u);
            // Its place as it is, its reason in Chinese.
            EXPECT_EQ(messages[0].text,
                      u8"/home/u/.config/kestrune/sites/source2.toml:30: file.flow: 未知的流程“x”"
                      u8"（使用内置书源）"_gbk);
            EXPECT_EQ(messages[0].title, u8"书源文件有误"_gbk);
            EXPECT_EQ(messages[0].icon, ui::MessageIcon::error);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(StartedWindow, StateAfterStart) {
    ui::ComboBox& sources = controls.组合框_小说书源();
    // The sources, then the item that searches them all.
    EXPECT_EQ(items(sources),
              (std::vector<std::string>{u8"知轩藏书"_gbk, u8"奇书网"_gbk, u8"久久小说"_gbk, u8"全部书源"_gbk}));
    // The all-sources item comes last, so its value, 3, is one past the last source's index.
    EXPECT_EQ(sources.itemValue(3), 3);
    // The first source is chosen from the start, and its name is the combo's text.
    EXPECT_EQ(sources.selectedIndex(), 0);
    EXPECT_EQ(sources.text(), u8"知轩藏书"_gbk);

    ui::ComboBox& categories = controls.组合框_小说类别();
    EXPECT_EQ(items(categories),
              (std::vector<std::string>{u8"都市·娱乐"_gbk, u8"武侠·仙侠"_gbk, u8"奇幻·玄幻"_gbk, u8"科幻·灵异"_gbk,
                                        u8"历史·军事"_gbk, u8"竞技·游戏"_gbk, u8"二次元"_gbk}));
    // No category is chosen at start, so the index is -1 and the text is empty, even though the
    // first source's seven categories are filled in.
    EXPECT_EQ(categories.selectedIndex(), -1);
    EXPECT_EQ(categories.text(), "");
    // The dot is the middle dot U+00B7, GBK A1 A4.
    EXPECT_EQ(categories.itemText(0).substr(4, 2), "\xA1\xA4");

    ui::ComboBox& scope = controls.组合框_搜索自定义();
    EXPECT_EQ(items(scope), (std::vector<std::string>{u8"书名和作者"_gbk, u8"书名"_gbk, u8"作者"_gbk}));
    EXPECT_EQ(scope.selectedIndex(), 0);
    EXPECT_EQ(scope.text(), u8"书名和作者"_gbk);

    // Nothing has been fetched at start: there are no pages and no rows, and the search and status
    // boxes are empty.
    EXPECT_EQ(controls.组合框_获取页码().itemCount(), 0);
    EXPECT_EQ(controls.超级列表框1().rowCount(), 0);
    EXPECT_EQ(controls.编辑框_搜索显示框().text(), "");
    EXPECT_EQ(controls.编辑框_搜索().text(), "");
    // The timer whose ticks recolour the disclaimer has a period of 1000.
    EXPECT_EQ(controls.时钟1().period(), 1000);
    EXPECT_EQ(controls.超级链接框1().text(), u8"检查更新"_gbk);
    EXPECT_TRUE(desktop.messages().empty());
}

TEST_F(StartedWindow, DisclaimerLineLayout) {
    // The label's text is split on CRLF and must give six entries; entries 1, 3 and 4 start with a
    // ten-space indent, and entry 2 is not checked.
    const std::string disclaimer = controls.标签_说明().text();
    const std::vector<std::string> lines = text::splitText(disclaimer, "\r\n");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], u8"免责声明："_gbk);
    const std::string ten(10, ' ');
    EXPECT_EQ(lines[1], ten + u8"本软件所有数据均来自网络，本软件只作为学习、技术交流。"_gbk);
    EXPECT_EQ(lines[3], ten + u8"负责，也不因网页等信息内容引起的任何纠纷承担任何法律责"_gbk);
    const std::string lastSentence = ten + u8"任。如有侵权请联系删除！谢谢合作！！！"_gbk;
    // Entry 4 only has to begin with the last sentence; what follows that sentence is checked
    // separately as the tail.
    ASSERT_EQ(lines[4].compare(0, lastSentence.size(), lastSentence), 0);
    const std::string tail = lines[4].substr(lastSentence.size());
    // The tail must open with exactly seventy spaces, and text must begin right after them.
    EXPECT_EQ(tail.substr(0, 70), std::string(70, ' '));
    EXPECT_EQ(tail.substr(70, 7), "http://") << "the maker's address follows the seventy spaces";
    // The last entry is the ten-space indent alone, so the whole text ends in CRLF followed by ten
    // spaces.
    EXPECT_EQ(lines[5], ten);
}

TEST_F(StartedWindow, ChoosingASourceClearsListAndStatusAndRefillsCategories) {
    struct Case {
        int source;
        std::size_t count;
        std::string first, last;
    };
    // Sources 1 and 2 have eight categories each; ending on source 0 brings back the seven shown
    // at start.
    const Case cases[] = {
        {1, 8, u8"玄幻·奇幻"_gbk, u8"美文·同人"_gbk},
        {2, 8, u8"穿越小说"_gbk, u8"网游小说"_gbk},
        {0, 7, u8"都市·娱乐"_gbk, u8"二次元"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case first puts a row in the list, a status text, a chosen category and a page item
        // in place, so that the selection has something to clear.
        ui::ListView& list = controls.超级列表框1();
        list.setCell(list.appendRow(), 1, "row");
        controls.编辑框_搜索显示框().setText("status");
        controls.组合框_小说类别().select(2);
        controls.组合框_获取页码().addItem("1", 0);

        controls.userSelect(controls.组合框_小说书源(), c.source);

        EXPECT_EQ(controls.编辑框_搜索显示框().text(), "");
        EXPECT_EQ(list.rowCount(), 0);
        const auto categories = items(controls.组合框_小说类别());
        ASSERT_EQ(categories.size(), c.count);
        EXPECT_EQ(categories.front(), c.first);
        EXPECT_EQ(categories.back(), c.last);
        EXPECT_EQ(controls.组合框_小说类别().selectedIndex(), -1);
        EXPECT_EQ(controls.组合框_小说类别().text(), "");
        // One page item is added per case, so the box holds one to three items; the check only
        // asks that none were removed.
        EXPECT_GE(controls.组合框_获取页码().itemCount(), 1) << "the page box is left as it is";
    }
}

TEST_F(StartedWindow, CategoryComboUntouchedWithoutASource) {
    // With the source box emptied there is no source to take categories from, and the seven items
    // from start must stay as they are.
    controls.组合框_小说书源().clear();
    fillCategoryCombo(controls, application.session());
    EXPECT_EQ(controls.组合框_小说类别().itemCount(), 7);
}

TEST_F(StartedWindow, KeysOtherThanEnterDoNothing) {
    controls.编辑框_搜索().setText("abc");
    // None of these codes counts as Enter: no prompt appears and the status stays empty, so no
    // search ran.
    for (int key : {0, 10, 27, 65}) controls.pressSearchKey(key);
    EXPECT_TRUE(desktop.messages().empty());
    EXPECT_EQ(controls.编辑框_搜索显示框().text(), "");
}

// Enter in the search box runs the same search as the button: with an empty
// text both show the prompt and leave the searching status.
TEST_F(StartedWindow, EnterWithEmptyTextShowsTheSamePromptAsTheButton) {
    // The row added here must be gone afterwards: even with an empty text, the list is cleared and
    // the searching status is set.
    controls.超级列表框1().appendRow();
    controls.pressSearchKey(ui::keyEnter);
    controls.raise({MainEventKind::searchClicked});
    const auto boxes = desktop.messages();
    // One box comes from Enter and one from the button, and both are alike.
    ASSERT_EQ(boxes.size(), 2u);
    for (const ui::MessageBoxRequest& box : boxes) {
        EXPECT_EQ(box.text, u8"请输入搜索内容，再进行搜索。"_gbk);
        EXPECT_EQ(box.title, u8"提示"_gbk);
        EXPECT_EQ(box.buttons, ui::MessageButtons::ok);
        EXPECT_EQ(box.icon, ui::MessageIcon::information);
    }
    EXPECT_EQ(controls.超级列表框1().rowCount(), 0);
    EXPECT_EQ(controls.编辑框_搜索显示框().text(), u8"请稍等,正在搜索····"_gbk);
}

TEST(DisclaimerColourTest, ColourValuesAreTheTableAsRgb) {
    // The table as red, green, blue of each 0x00BBGGRR value.
    const std::uint32_t bgr[] = {0xFF8080, 0xFFA8FF, 0x00E080, 0x0000FF, 0xFF0000, 0xFF0090, 0x000000};
    // disclaimerColour is indexed from 1 to 7.
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        const std::uint32_t v = bgr[n - 1];
        // Swaps the outer two bytes: 0xFF8080 gives red 0x80, green 0x80 and blue 0xFF, that is
        // 0x8080FF, as checked below.
        const ui::Rgb rgb = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
        EXPECT_EQ(disclaimerColour(n), rgb);
    }
    EXPECT_EQ(disclaimerColour(1), 0x8080FFu);  // 128, 128, 255
    EXPECT_EQ(disclaimerColour(6), 0x9000FFu);  // 144, 0, 255
}

TEST(DisclaimerColourTest, EveryTickPicksAColourOfTheTableAndAllOccur) {
    ui::MemoryControls controls;
    std::set<ui::Rgb> table, seen;
    for (int n = 1; n <= 7; ++n) table.insert(disclaimerColour(n));
    for (std::uint32_t seed = 0; seed < 500; ++seed) {
        // 0x123456 is not in the table, so a call that left the colour alone would fail the check
        // that follows.
        controls.标签_说明().setTextColor(0x123456);
        colourDisclaimer(controls, seed);
        const ui::Rgb colour = controls.标签_说明().textColor();
        ASSERT_TRUE(table.count(colour)) << std::hex << colour;
        seen.insert(colour);
    }
    // Over the 500 seeds, all seven colours must turn up.
    EXPECT_EQ(seen, table);
}

TEST_F(StartedWindow, TimerTickColoursTheDisclaimer) {
    std::set<ui::Rgb> table;
    for (int n = 1; n <= 7; ++n) table.insert(disclaimerColour(n));
    // The same guard colour as above, this time with the change coming through the timer event.
    controls.标签_说明().setTextColor(0x123456);
    controls.raise({MainEventKind::timerTick});
    EXPECT_TRUE(table.count(controls.标签_说明().textColor()));
}

TEST_F(StartedWindow, ClosePaths) {
    struct Case {
        const char* name;
        bool downloadStarted;
        std::string directory;
        std::optional<ui::MessageAnswer> answer;
        bool asks;
        std::optional<std::string> explored;  // nullopt: nothing opened
    };
    // A box asks only once a download has started. Yes opens the download directory, or the
    // program directory when none is set, and No opens nothing.
    const Case cases[] = {
        {"no download asked for", false, "/d", std::nullopt, false, std::nullopt},
        {"answer No", true, "/d", ui::MessageAnswer::no, true, std::nullopt},
        {"answer Yes, directory known", true, "/books", ui::MessageAnswer::yes, true, "/books"},
        {"answer Yes, no directory", true, "", ui::MessageAnswer::yes, true, "/program/dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window, which is never started, so its state is set directly
        // before the close request.
        ui::MemoryControls controls;
        ui::MemoryDesktop desktop;
        desktop.setProgramDirectory("/program/dir");
        Application app(controls, desktop);
        app.state().downloadStarted = c.downloadStarted;
        app.state().downloadDirectory = c.directory;
        // The scripted answer is what the desktop gives back to the next question box.
        if (c.answer) desktop.scriptAnswers({*c.answer});

        controls.raise({MainEventKind::closeRequested});

        // Closing exits with code 0 in every case, whatever was answered.
        EXPECT_EQ(desktop.exitCode(), 0);
        const auto boxes = desktop.messages();
        ASSERT_EQ(boxes.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(boxes[0].text, u8"是否立即打开下载目录？"_gbk);
            EXPECT_EQ(boxes[0].title, u8"询问"_gbk);
            EXPECT_EQ(boxes[0].buttons, ui::MessageButtons::yesNo);
            EXPECT_EQ(boxes[0].icon, ui::MessageIcon::question);
        }
        const auto actions = desktop.shellActions();
        ASSERT_EQ(actions.size(), c.explored ? 1u : 0u);
        if (c.explored) {
            EXPECT_EQ(actions[0].kind, ui::ShellAction::Kind::exploreFolder);
            EXPECT_EQ(actions[0].target, *c.explored);
        }
    }
}

TEST_F(StartedWindow, ExitCleanupFreesTheTexts) {
    application.state().downloadDirectory = "/books";
    application.state().downloadAddress = "http://127.0.0.1/a.rar";
    application.state().downloadStarted = true;
    // Exit cleanup must empty the directory and address texts; downloadStarted is not checked.
    application.exitCleanup();
    EXPECT_EQ(application.state().downloadDirectory, "");
    EXPECT_EQ(application.state().downloadAddress, "");
}

}  // namespace
}  // namespace kestrune::app
