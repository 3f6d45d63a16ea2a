// The 检查更新 link against the stand-in update page, with the versions the
// page publishes set per case, clicked on the headless session as a user
// clicks it in the window.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/headless_session.h"
#include "http/test_servers.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "text/gbk.h"

namespace kestrune::update {
namespace {

using ui::MessageAnswer;
using ui::MessageButtons;
using ui::MessageIcon;

struct Box {
    const char* text;  // UTF-8
    const char* title;
    MessageButtons buttons;
    MessageIcon icon;
};

struct Click {
    std::vector<ui::MessageBoxRequest> messages;
    std::vector<ui::ShellAction> shellActions;
};

class UpdateLink : public testing::StandInSuite<testing::Roots::kept> {
protected:
    void SetUp() override { sources::setSiteRoot(sources::SiteRoot::update, sites_->root("update")); }
    void TearDown() override { sources::resetSiteRoots(); }

    // Clicks the link once, the boxes answered with answers.
    static Click click(std::vector<MessageAnswer> answers = {}) {
        app::HeadlessSession session;
        session.desktop.scriptAnswers(std::move(answers));
        session.controls.click(ui::MainControl::超级链接框1);
        return {session.desktop.messages(), session.desktop.shellActions()};
    }

    static void expectBox(const Click& result, const Box& box) {
        ASSERT_EQ(result.messages.size(), 1u);
        const ui::MessageBoxRequest& shown = result.messages[0];
        EXPECT_EQ(text::utf8FromGbk(shown.text), box.text);
        EXPECT_EQ(text::utf8FromGbk(ui::messageBoxTitle(shown)), box.title);
        EXPECT_EQ(shown.buttons, box.buttons);
        EXPECT_EQ(shown.icon, box.icon);
    }
};

constexpr Box kCurrent{"你使用的为最新版本1.25", "提示", MessageButtons::ok, MessageIcon::information};

Box newer(const char* text) { return {text, "提示", MessageButtons::okCancel, MessageIcon::none}; }

TEST_F(UpdateLink, ComparesTheHighestPublishedVersionWithTheRunningOne) {
    struct Case {
        const char* name;
        std::vector<std::string> published;  // UTF-8, in page order
        std::optional<Box> box;              // nullopt: no box at all
    };
    const Case cases[] = {
        {"a newer one among three", {"1.2", "1.25", "1.3"}, newer("网站有新版本1.3可用是否前往更新？")},
        {"the highest is not the last", {"1.3", "1.1", "1.25"}, newer("网站有新版本1.3可用是否前往更新？")},
        {"equal and lower", {"1.25", "1.1"}, kCurrent},
        {"within 1e-7 counts as equal", {"1.2500000001"}, kCurrent},
        {"just past 1e-7 is newer", {"1.2500002"}, newer("网站有新版本1.2500002可用是否前往更新？")},
        {"lower only", {"0.9"}, kCurrent},
        {"entries without digits", {"最新版", "beta"}, kCurrent},
        {"no entry", {}, std::nullopt},
        {"the leading number of each entry", {"1.3.1", "v2"}, newer("网站有新版本1.3可用是否前往更新？")},
        {"written as %.13g", {"2.000"}, newer("网站有新版本2可用是否前往更新？")},
        // atof takes no full-width digit or space for a number.
        {"full-width digits count as 0", {"１.４"}, kCurrent},
        {"full-width digits beside a newer one", {"２.０", "1.3"}, newer("网站有新版本1.3可用是否前往更新？")},
        {"a full-width space before the number", {"　1.4"}, kCurrent},
        {"a full-width digit after the number", {"1.3５"}, newer("网站有新版本1.3可用是否前往更新？")},
        // atof reads "nan" as NaN, which has no place in a descending order:
        // it would stay first and hide the newer version behind it.
        {"nan counts as no number", {"nan", "1.3"}, newer("网站有新版本1.3可用是否前往更新？")},
        {"nan alone", {"NaN"}, kCurrent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> published;
        for (const std::string& v : c.published) published.push_back(text::gbkFromUtf8(v));
        sites_->setUpdateVersions(published);
        const Click result = click();
        if (!c.box) {
            EXPECT_TRUE(result.messages.empty());
            EXPECT_TRUE(result.shellActions.empty());
            continue;
        }
        expectBox(result, *c.box);
        // Answered with the first button: OK opens the update page.
        if (c.box->buttons == MessageButtons::okCancel) {
            ASSERT_EQ(result.shellActions.size(), 1u);
            EXPECT_EQ(result.shellActions[0].kind, ui::ShellAction::Kind::openUrl);
            EXPECT_EQ(result.shellActions[0].target, sites_->root("update") + "/?p=357");
        } else {
            EXPECT_TRUE(result.shellActions.empty());
        }
    }
}

TEST_F(UpdateLink, CancelLeavesThePageClosed) {
    sites_->setUpdateVersions({"1.3"});
    const Click result = click({MessageAnswer::cancel});
    expectBox(result, newer("网站有新版本1.3可用是否前往更新？"));
    EXPECT_TRUE(result.shellActions.empty());
}

TEST_F(UpdateLink, AnUnreachablePageAsksToCheckTheNetwork) {
    const int port = http::testing::refusedPort();
    ASSERT_NE(port, 0);
    sources::setSiteRoot(sources::SiteRoot::update, "http://127.0.0.1:" + std::to_string(port));
    const Click result = click();
    expectBox(result, {"请检查网络连接是否正常", "信息：", MessageButtons::ok, MessageIcon::none});
    EXPECT_TRUE(result.shellActions.empty());
}

}  // namespace
}  // namespace kestrune::update
