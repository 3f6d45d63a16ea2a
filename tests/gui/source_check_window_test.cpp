// The source check from the window (offscreen), on stand-in sites started by
// the test: the link below 检查更新 runs the check off the window thread and
// shows its report in a dialog.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "gui/source_check_dialog.h"
#include "http/test_servers.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "ui/main_layout.h"

namespace kestrune::gui {
namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// The steps each source's report holds (奇书网 builds its download link from
// the book's number: no page, no pattern).
struct SourceSteps {
    const char* source;
    std::vector<const char*> steps;
};
const SourceSteps kSourceSteps[] = {
    {"知轩藏书", {"listing", "details", "cover", "download", "file", "search"}},
    {"奇书网", {"listing", "details", "cover", "file", "search"}},
    {"久久小说", {"listing", "details", "cover", "download", "file", "search"}},
};

// Points a root elsewhere for the life of the scope.
class RootPointed {
public:
    RootPointed(sources::SiteRoot root, const std::string& url) : root_(root), before_(sources::siteRoot(root)) {
        sources::setSiteRoot(root, url);
    }
    ~RootPointed() { sources::setSiteRoot(root_, before_); }
    RootPointed(const RootPointed&) = delete;
    RootPointed& operator=(const RootPointed&) = delete;

private:
    sources::SiteRoot root_;
    std::string before_;
};

class SourceCheckWindow : public testing::StandInSuite<testing::Roots::pointed> {
protected:
    SourceCheckWindow() {
        desktop.setProcessEnder([](int) {});
        desktop.setShellLauncher([](const std::string&) {});
        app::setInitialContent(window);
        window.raiseEvent({ui::MainEventKind::windowCreated});
        window.show();
    }
    ~SourceCheckWindow() override {
        // A check still running must end before the sites and roots change.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window.sourceCheckRunning(); }, 60000));
    }

    QLabel* link() { return window.findChild<QLabel*>(q(MainWindow::kSourceCheckLinkName)); }
    void press() { QTest::mouseClick(link(), Qt::LeftButton, {}, QPoint(10, 8)); }
    SourceCheckDialog* dialog() { return window.findChild<SourceCheckDialog*>(q("书源检查")); }
    bool dialogShown() {
        SourceCheckDialog* shown = dialog();
        return shown != nullptr && shown->isVisible();
    }
    QString verdict() { return dialog()->findChild<QLabel*>(q("检查结论"))->text(); }
    QStringList reportLines() {
        return dialog()->findChild<QPlainTextEdit*>(q("检查报告"))->toPlainText().split('\n', Qt::SkipEmptyParts);
    }
    // The report's line for a source's step.
    QString line(const char* source, const char* step) {
        for (const QString& l : reportLines()) {
            const QStringList words = l.split(' ', Qt::SkipEmptyParts);
            if (l.startsWith(q(source)) && words.contains(q(step))) return l;
        }
        return {};
    }

    MainWindow window;
    QtDesktop desktop{&window};
    app::Application application{window, desktop};
};

// The link sits beside 检查更新 in room the layout leaves free: no control of
// the layout table overlaps it, and the table's places are untouched.
TEST_F(SourceCheckWindow, LinkBelowTheUpdateLinkOverlapsNothing) {
    QLabel* shownLink = link();
    ASSERT_NE(shownLink, nullptr);
    EXPECT_EQ(shownLink->text(), q("检查书源"));
    EXPECT_TRUE(shownLink->isVisible());
    const QRect place = shownLink->geometry();
    EXPECT_TRUE(window.rect().contains(place)) << place.x() << "," << place.y();
    for (const ui::ControlLayout& layout : ui::kMainWindowLayout) {
        if (layout.kind == ui::ControlKind::timer) continue;
        SCOPED_TRACE(layout.name);
        QWidget* control = window.findChild<QWidget*>(q(layout.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), QRect(layout.left, layout.top, layout.width, layout.height));
        EXPECT_FALSE(control->geometry().intersects(place));
    }
    const QRect update = window.findChild<QWidget*>(q("超级链接框1"))->geometry();
    EXPECT_EQ(place.left(), update.left()) << "in the column of 检查更新";
    EXPECT_GT(place.top(), update.bottom());
}

TEST_F(SourceCheckWindow, StandInsAllOk) {
    press();
    // The press returns at once: the check runs on, off the window thread.
    EXPECT_TRUE(window.sourceCheckRunning());
    EXPECT_EQ(link()->text(), q("正在检查…"));
    EXPECT_FALSE(dialogShown());
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogShown(); }, 60000));

    EXPECT_FALSE(window.sourceCheckRunning());
    EXPECT_EQ(link()->text(), q("检查书源"));
    SourceCheckDialog* shown = dialog();
    EXPECT_EQ(shown->windowTitle(), q("书源检查"));
    EXPECT_FALSE(shown->isModal()) << "the window goes on working beside the report";

    const QStringList lines = reportLines();
    ASSERT_GT(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(q("source"))) << lines[0].toStdString();
    const int steps = static_cast<int>(lines.size()) - 1;
    EXPECT_EQ(verdict(), q("全部 %1 项检查正常。").arg(steps));
    for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].contains(q(" ok ("))) << lines[i].toStdString();
    for (const auto& [source, steps] : kSourceSteps)
        for (const char* step : steps) EXPECT_FALSE(line(source, step).isEmpty()) << source << " " << step;
    EXPECT_FALSE(line("update page", "update").isEmpty());

    // The columns line up on screen, Chinese source names or not: the
    // outcome column starts at the same x on every line.
    auto* table = shown->findChild<QPlainTextEdit*>(q("检查报告"));
    const auto xOf = [table](int block, const QString& word) {
        QTextCursor cursor(table->document()->findBlockByNumber(block));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                            static_cast<int>(cursor.block().text().indexOf(word)));
        return table->cursorRect(cursor).x();
    };
    const int outcomeX = xOf(0, q("outcome"));
    for (int i = 1; i < lines.size(); ++i) EXPECT_EQ(xOf(i, q("ok (")), outcomeX) << lines[i].toStdString();

    // Close: the dialog goes.
    QPointer<SourceCheckDialog> watched(shown);
    shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000));
}

TEST_F(SourceCheckWindow, RefusedSourceFailsOthersOk) {
    const RootPointed refused(sources::SiteRoot::source0,
                              "http://127.0.0.1:" + std::to_string(http::testing::refusedPort()));
    press();
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogShown(); }, 60000));

    EXPECT_TRUE(verdict().contains(q("项不正常"))) << verdict().toStdString();
    const QString listing = line("知轩藏书", "listing");
    EXPECT_TRUE(listing.contains(q("failed"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(q("connection refused"))) << listing.toStdString();
    for (const auto& [source, steps] : kSourceSteps) {
        if (std::string_view(source) == "知轩藏书") continue;
        for (const char* step : steps) {
            const QString other = line(source, step);
            EXPECT_TRUE(other.contains(q(" ok ("))) << source << " " << step << ": " << other.toStdString();
        }
    }
}

// While the check waits on a site the window keeps handling events, and a
// second press changes nothing; the report shows once the site answers.
TEST_F(SourceCheckWindow, WindowLiveWhileCheckingSecondPressIgnored) {
    std::atomic<bool> release{false};
    http::testing::RawServer held([&release](const std::string&) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return http::testing::Reply{http::testing::httpResponse("503 Service Unavailable", {}, "")};
    });
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseOnExit{release};
    const RootPointed update(sources::SiteRoot::update, held.url(""));

    press();
    // The update page comes last: once it is asked for, every source is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.requests().size() == 1; }, 60000));
    bool served = false;
    QTimer::singleShot(0, &window, [&served] { served = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return served; }, 5000)) << "the window thread handles events";
    EXPECT_TRUE(window.sourceCheckRunning());
    EXPECT_FALSE(dialogShown());

    const std::size_t asked = sites_->requestLog().size();
    press();
    QTest::qWait(300);
    EXPECT_EQ(sites_->requestLog().size(), asked) << "a second check started";
    EXPECT_EQ(link()->text(), q("正在检查…"));

    release = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogShown(); }, 60000));
    EXPECT_EQ(held.requests().size(), 1u);
    EXPECT_TRUE(verdict().contains(q("1 项不正常：1 项失败"))) << verdict().toStdString();
    const QString updateLine = line("update page", "update");
    EXPECT_TRUE(updateLine.contains(q("failed"))) << updateLine.toStdString();
    EXPECT_TRUE(updateLine.contains(q("HTTP 503"))) << updateLine.toStdString();
}

}  // namespace
}  // namespace kestrune::gui
