#include "gui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/qt_desktop.h"
#include "http/test_servers.h"
#include "http/transport.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "support/opened_window.h"
#include "text/gbk.h"
#include "ui/main_layout.h"
#include "ui/process.h"

namespace kestrune::gui {
namespace {

using namespace text::literals;
using ui::MainEventKind;

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Waits (serving events) until the next modal box is open, lets inspect look
// at it, then clicks button. Returns false when no box opened in time.
void answerNextBox(std::function<void(QMessageBox&)> inspect, QMessageBox::StandardButton button,
                   std::shared_ptr<bool> answered) {
    auto* poll = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr && started->elapsed() < 5000) return;
        poll->stop();
        poll->deleteLater();
        if (box == nullptr) return;
        if (inspect) inspect(*box);
        *answered = true;
        box->button(button)->click();
    });
    poll->start(10);
}

// The window as the program opens it, with a desktop that keeps the process
// and launches nothing, noting what it was asked.
struct Window : ::testing::Test, testing::OpenedWindow {
    std::optional<int> exitCode;
    std::vector<std::string> launched;

    Window() {
        desktop.setProcessEnder([this](int code) {
            if (!exitCode) exitCode = code;
        });
        desktop.setShellLauncher([this](const std::string& url) { launched.push_back(url); });
    }
};

TEST_F(Window, LayoutRightAfterStart) {
    EXPECT_EQ(window.windowTitle(), q("Kestrune  by Quorvel"));
    EXPECT_EQ(window.size(), QSize(681, 689));
    for (const ui::ControlLayout& layout : ui::kMainWindowLayout) {
        SCOPED_TRACE(layout.name);
        if (layout.kind == ui::ControlKind::timer) continue;
        QWidget* widget = find<QWidget>(layout.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), QRect(layout.left, layout.top, layout.width, layout.height));
    }
    // A few places checked against the window's own table.
    EXPECT_EQ(find<QWidget>("超级列表框1")->geometry(), QRect(14, 8, 645, 230));
    EXPECT_EQ(find<QWidget>("编辑框_简介")->geometry(), QRect(342, 334, 320, 192));
    EXPECT_EQ(find<QWidget>("超级链接框1")->geometry(), QRect(598, 635, 80, 24));
    EXPECT_EQ(find<QPushButton>("搜索按钮")->text(), q("搜索"));
    EXPECT_EQ(find<QPushButton>("前一页")->text(), q("<<"));
    EXPECT_EQ(find<QLabel>("标签_书名")->text(), q("小说书名："));
    EXPECT_EQ(find<QLabel>("超级链接框1")->text(), q("检查更新"));

    auto* timer = find<QTimer>("时钟1");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    const QString disclaimer = find<QLabel>("标签_说明")->text();
    const QStringList lines = disclaimer.split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], q("免责声明："));
    EXPECT_TRUE(lines[4].startsWith(QString(10, ' ') + q("任。如有侵权请联系删除！谢谢合作！！！") + QString(70, ' ')));
    EXPECT_FALSE(disclaimer.contains('\r'));
    EXPECT_EQ(window.标签_说明().text(), app::disclaimerText()) << "the program keeps the CR LF lines";
}

TEST_F(Window, ListColumns) {
    auto* tree = find<QTreeWidget>("超级列表框1");
    ASSERT_NE(tree, nullptr);
    struct Column {
        const char* title;
        int width;
        bool centred;
    };
    const Column columns[] = {{"封面", 0, false},     {"书名", 160, true},   {"作者", 150, true},
                              {"大小", 110, true},    {"发布者", 110, true}, {"发布时间", 114, true},
                              {"连接前缀", 0, false}, {"连接后缀", 0, false}};
    ASSERT_EQ(tree->columnCount(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree->headerItem()->text(i), q(columns[i].title));
        EXPECT_EQ(tree->isColumnHidden(i), columns[i].width == 0);
        if (columns[i].width > 0) {
            EXPECT_EQ(tree->columnWidth(i), columns[i].width);
        }
        EXPECT_EQ(tree->headerItem()->textAlignment(i) & Qt::AlignHorizontal_Mask,
                  columns[i].centred ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    EXPECT_EQ(tree->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(tree->topLevelItemCount(), 0);

    // Hidden columns still carry their data.
    ui::ListView& list = window.超级列表框1();
    const int row = list.appendRow();
    list.setCell(row, 0, u8"简介"_gbk);
    list.setCell(row, 7, "/post/1.html");
    EXPECT_EQ(list.cell(0, 0), u8"简介"_gbk);
    EXPECT_EQ(list.cell(0, 7), "/post/1.html");
}

TEST_F(Window, CombosRightAfterStart) {
    struct Case {
        const char* name;
        int count;
        QString first;
        int selected;
        QString text;
    };
    const Case cases[] = {
        {"组合框_小说书源", 4, q("知轩藏书"), 0, q("知轩藏书")},  // the three sources and 全部书源
        {"组合框_小说类别", 7, q("都市·娱乐"), -1, ""},
        {"组合框_获取页码", 0, "", -1, ""},
        {"组合框_搜索自定义", 3, q("书名和作者"), 0, q("书名和作者")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* combo = find<QComboBox>(c.name);
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->count(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(combo->itemText(0), c.first);
        }
        EXPECT_EQ(combo->currentIndex(), c.selected);
        EXPECT_EQ(combo->currentText(), c.text);
    }
    EXPECT_EQ(find<QComboBox>("组合框_小说书源")->itemData(2).toLongLong(), 2);
    EXPECT_EQ(find<QComboBox>("组合框_小说书源")->itemText(3), q("全部书源"));
    EXPECT_EQ(find<QComboBox>("组合框_小说类别")->itemText(6), q("二次元"));
}

TEST_F(Window, ChoosingQishuwang) {
    ui::ListView& list = window.超级列表框1();
    list.setCell(list.appendRow(), 1, "x");
    window.编辑框_搜索显示框().setText("status");

    auto* sources = find<QComboBox>("组合框_小说书源");
    sources->setCurrentIndex(1);
    emit sources->activated(1);  // as the user's pick

    EXPECT_EQ(find<QLineEdit>("编辑框_搜索显示框")->text(), "");
    EXPECT_EQ(find<QTreeWidget>("超级列表框1")->topLevelItemCount(), 0);
    auto* categories = find<QComboBox>("组合框_小说类别");
    EXPECT_EQ(categories->count(), 8);
    EXPECT_EQ(categories->itemText(0), q("玄幻·奇幻"));
    EXPECT_EQ(categories->currentIndex(), -1);
    EXPECT_EQ(categories->currentText(), "");
}

// Qt makes the first item added to an empty combo box current and may clear
// the text field with it; the program's combo boxes do neither.
TEST_F(Window, ComboBoxRulesOverQt) {
    ui::ComboBox& pages = window.组合框_获取页码();
    pages.setText("5");
    pages.addItem("1", 0);
    pages.addItem("2", 1);
    EXPECT_EQ(pages.selectedIndex(), -1);
    EXPECT_EQ(pages.text(), "5");
    pages.select(1);
    EXPECT_EQ(pages.text(), "2");
    pages.setText("9");
    EXPECT_EQ(pages.selectedIndex(), 1);
    pages.select(-1);
    EXPECT_EQ(pages.text(), "9");
    pages.clear();
    EXPECT_EQ(pages.text(), "");
    EXPECT_EQ(pages.itemCount(), 0);
}

// Typing a page number and pressing Enter chooses no item: only a pick from
// the list (or the arrow keys) raises the item event.
TEST_F(Window, TypedPageNumberIsNotAPick) {
    ui::ComboBox& pages = window.组合框_获取页码();
    for (const char* page : {"1", "2", "3"}) pages.addItem(page, 0);
    std::vector<MainEventKind> events;
    window.setEventHandler([&](const ui::MainEvent& e) { events.push_back(e.kind); });
    auto* combo = find<QComboBox>("组合框_获取页码");
    QTest::keyClicks(combo->lineEdit(), "2");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(pages.text(), "2");
    EXPECT_EQ(pages.selectedIndex(), -1);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(events, std::vector<MainEventKind>{MainEventKind::pageSelected});
}

TEST_F(Window, MultiLineEditKeepsCrLfLines) {
    const std::string text = u8"第一行"_gbk + "\r\n" + u8"第二行"_gbk;
    window.编辑框_简介().setText(text);
    EXPECT_EQ(find<QPlainTextEdit>("编辑框_简介")->toPlainText(), q("第一行\n第二行"));
    EXPECT_EQ(window.编辑框_简介().text(), text);
}

TEST_F(Window, EnterWithEmptyTextShowsThePrompt) {
    auto* edit = find<QLineEdit>("编辑框_搜索");
    ASSERT_NE(edit, nullptr);
    auto answered = std::make_shared<bool>(false);
    answerNextBox(
        [](QMessageBox& box) {
            EXPECT_EQ(box.text(), q("请输入搜索内容，再进行搜索。"));
            EXPECT_EQ(box.windowTitle(), q("提示"));
            EXPECT_EQ(box.icon(), QMessageBox::Information);
            EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        },
        QMessageBox::Ok, answered);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(find<QLineEdit>("编辑框_搜索显示框")->text(), q("请稍等,正在搜索····"));

    // Other keys type, and search nothing.
    QTest::keyClicks(edit, "ab");
    EXPECT_EQ(edit->text(), "ab");
    EXPECT_EQ(find<QLineEdit>("编辑框_搜索显示框")->text(), q("请稍等,正在搜索····"));
}

// The user presses Enter on a new keyword while a search handles pending
// events: only the new search's rows and status remain, and the first one
// fetches nothing more.
TEST_F(Window, ANewerSearchSupersedesOneHandlingEvents) {
    const auto sites = testing::startStandInSites();
    testing::pointRootsAt(*sites);
    ui::installPendingMessagePump([] { QCoreApplication::processEvents(); });

    auto* edit = find<QLineEdit>("编辑框_搜索");
    ASSERT_NE(edit, nullptr);
    edit->setText(q("星河"));
    bool typed = false;
    // Runs inside the first search's first handling of events.
    QTimer::singleShot(0, &window, [&] {
        typed = true;
        edit->setText(q("青铜"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    find<QPushButton>("搜索按钮")->click();
    ui::installPendingMessagePump(nullptr);

    EXPECT_TRUE(typed);
    auto* tree = find<QTreeWidget>("超级列表框1");
    const auto expected = sites::Catalogue::get().expectedRows(0, u8"青铜"_gbk, 0);
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_EQ(tree->topLevelItem(i)->text(1), toQString(expected[static_cast<std::size_t>(i)]->title)) << i;
    EXPECT_TRUE(find<QLineEdit>("编辑框_搜索显示框")->text().endsWith(q(" 秒      已找到 4个符合你搜索的结果")));
    std::size_t first = 0;
    for (const sites::LoggedRequest& request : sites->requestLog())
        if (request.target.find("%E6%98%9F%E6%B2%B3") != std::string::npos) ++first;  // 星河
    // At most the query page and the first result page, never all four.
    EXPECT_LE(first, 2u);
}

// The status line as the window shows it: a search or a category whose site
// could not be reached says so and why, never "nothing found" or nothing at
// all; one that reached it ends as always, and a category that loads takes
// back what a failed one said.
TEST_F(Window, StatusSaysWhenASiteCouldNotBeReached) {
    const auto sites = testing::startStandInSites();
    testing::pointRootsAt(*sites);
    auto* edit = find<QLineEdit>("编辑框_搜索");
    auto* status = find<QLineEdit>("编辑框_搜索显示框");
    auto* tree = find<QTreeWidget>("超级列表框1");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(tree, nullptr);
    pick("组合框_小说书源", 1);

    edit->setText(q("海棠"));
    find<QPushButton>("搜索按钮")->click();
    EXPECT_TRUE(status->text().contains(q(" 秒      已找到 "))) << status->text().toStdString();
    EXPECT_FALSE(status->text().contains(q("未能获取"))) << status->text().toStdString();

    sources::setSiteRoot(sources::SiteRoot::source1,
                         "http://127.0.0.1:" + std::to_string(http::testing::refusedPort()));
    find<QPushButton>("搜索按钮")->click();
    EXPECT_EQ(status->text(), q("搜索失败：无法连接 奇书网（连接被拒绝）"));

    pick("组合框_小说类别", 4);
    EXPECT_EQ(status->text(), q("分类加载失败：无法连接 奇书网（连接被拒绝）"));
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(find<QComboBox>("组合框_获取页码")->count(), 0);

    testing::pointRootsAt(*sites);
    pick("组合框_小说类别", 4);
    EXPECT_EQ(status->text(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() > 0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return application.tasks().runningTasks() == 0; }, 10000));
}

// The status box shows its whole text: the note of pages not fetched is on
// screen without scrolling, and the tooltip holds the text. The box grows
// along its free row for a long text, no further than the list's right edge
// and over no other control, and goes back to its place for a short one.
TEST_F(Window, StatusShowsItsWholeText) {
    auto* status = find<QLineEdit>("编辑框_搜索显示框");
    ASSERT_NE(status, nullptr);
    const QRect place(16, 273, 360, 24);
    const QRect list = find<QWidget>("超级列表框1")->geometry();
    const int middle = place.height() / 2;
    // The character positions at the box's left and right inner edges: what
    // the box shows of its text once painted (the line edit scrolls its text
    // as it paints).
    const auto firstShown = [&] {
        status->grab();
        return status->cursorPositionAt(QPoint(4, middle));
    };
    const auto lastShown = [&] {
        status->grab();
        return status->cursorPositionAt(QPoint(status->width() - 4, middle));
    };

    const std::string failed = "搜索完成！ 耗时：0.734 秒      抱歉，没有找到符合你搜索的结果。（2 个页面未能获取）";
    const std::string found = "搜索完成！ 耗时：12.5 秒      已找到 23个符合你搜索的结果（1 个页面未能获取）";
    for (const std::string& text : {failed, found}) {
        SCOPED_TRACE(text);
        window.编辑框_搜索显示框().setText(text::gbkFromUtf8(text));
        const QString shown = QString::fromStdString(text);
        EXPECT_EQ(status->text(), shown);
        EXPECT_EQ(status->toolTip(), shown);
        EXPECT_EQ(firstShown(), 0);
        EXPECT_EQ(lastShown(), shown.size()) << "the note is cut off at " << lastShown();
        const QRect grown = status->geometry();
        EXPECT_GT(grown.width(), place.width());
        EXPECT_EQ(grown.topLeft(), place.topLeft());
        EXPECT_EQ(grown.height(), place.height());
        EXPECT_LE(grown.right(), list.right());
        for (const ui::ControlLayout& layout : ui::kMainWindowLayout) {
            if (layout.kind == ui::ControlKind::timer || std::string_view(layout.name) == "编辑框_搜索显示框") continue;
            EXPECT_FALSE(grown.intersects(find<QWidget>(layout.name)->geometry())) << layout.name;
        }
    }

    // Longer than the whole row: its end shows, where the count and the note are.
    const std::string longer = std::string("已找到 1个符合你搜索的结果").append(40, ' ') + failed;
    window.编辑框_搜索显示框().setText(text::gbkFromUtf8(longer));
    EXPECT_EQ(status->geometry().right(), list.right());
    EXPECT_GT(firstShown(), 0);
    EXPECT_EQ(lastShown(), status->text().size());
    EXPECT_EQ(status->toolTip(), QString::fromStdString(longer));

    // A short text: the box as laid out, from the start.
    window.编辑框_搜索显示框().setText(text::gbkFromUtf8("请稍等,正在搜索····"));
    EXPECT_EQ(status->geometry(), place);
    EXPECT_EQ(firstShown(), 0);
    EXPECT_EQ(status->toolTip(), q("请稍等,正在搜索····"));
}

// The 检查更新 link pressed in the window: the box as Qt shows it, and the
// update page handed to the shell only on OK.
TEST_F(Window, UpdateLinkShowsTheBoxAndOpensThePageOnOk) {
    const auto sites = testing::startStandInSites();
    sources::setSiteRoot(sources::SiteRoot::update, sites->root("update"));
    const std::string page = sites->root("update") + "/?p=357";
    struct Case {
        std::vector<std::string> published;
        const char* text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
        std::vector<std::string> expectedLaunch;
    };
    const Case cases[] = {
        {{"1.2", "1.25", "1.3"},
         "网站有新版本1.3可用是否前往更新？",
         QMessageBox::NoIcon,
         QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Ok,
         {page}},
        {{"1.2", "1.25", "1.3"},
         "网站有新版本1.3可用是否前往更新？",
         QMessageBox::NoIcon,
         QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Cancel,
         {}},
        {{"1.25", "1.1"}, "你使用的为最新版本1.25", QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sites->setUpdateVersions(c.published);
        launched.clear();
        auto answered = std::make_shared<bool>(false);
        answerNextBox(
            [&c](QMessageBox& box) {
                EXPECT_EQ(box.text(), q(c.text));
                EXPECT_EQ(box.windowTitle(), q("提示"));
                EXPECT_EQ(box.icon(), c.icon);
                EXPECT_EQ(box.standardButtons(), c.buttons);
            },
            c.answer, answered);
        QTest::mouseClick(find<QLabel>("超级链接框1"), Qt::LeftButton);
        EXPECT_TRUE(*answered);
        EXPECT_EQ(launched, c.expectedLaunch);
    }
    sources::resetSiteRoots();
}

TEST_F(Window, CloseWithoutDownloadEndsWithoutAQuestion) {
    window.close();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(window.isVisible()) << "the window is never closed the ordinary way";
}

TEST_F(Window, CloseQuestionAnswers) {
    struct Case {
        const char* name;
        std::string directory;
        QMessageBox::StandardButton answer;
        std::vector<std::string> expectedLaunch;
    };
    const std::string programUrl = QUrl::fromLocalFile(toQString(desktop.programDirectory())).toString().toStdString();
    const Case cases[] = {
        {"No", "/tmp", QMessageBox::No, {}},
        {"Yes, directory known", "/tmp/books", QMessageBox::Yes, {"file:///tmp/books"}},
        {"Yes, no directory", "", QMessageBox::Yes, {programUrl}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exitCode.reset();
        launched.clear();
        application.state().downloadStarted = true;
        application.state().downloadDirectory = c.directory;
        auto answered = std::make_shared<bool>(false);
        answerNextBox(
            [](QMessageBox& box) {
                EXPECT_EQ(box.text(), q("是否立即打开下载目录？"));
                EXPECT_EQ(box.windowTitle(), q("询问"));
                EXPECT_EQ(box.icon(), QMessageBox::Question);
                EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
            },
            c.answer, answered);
        window.close();
        EXPECT_TRUE(*answered);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(launched, c.expectedLaunch);
    }
}

// A worker reading and changing controls while the window thread sits in a
// modal message box: the box's event loop serves the worker (no deadlock).
TEST_F(Window, WorkerIsServedWhileAMessageBoxIsOpen) {
    std::atomic<bool> workerDone{false};
    std::atomic<bool> doneBeforeAnswer{false};
    std::thread worker;
    QTimer::singleShot(0, [&] {
        worker = std::thread([&] {
            ui::ListView& list = window.超级列表框1();
            const int row = list.appendRow();
            list.setCell(row, 1, u8"书名"_gbk);
            EXPECT_EQ(list.cell(row, 1), u8"书名"_gbk);
            window.编辑框_搜索显示框().setText("from worker");
            workerDone = true;
        });
    });
    auto answered = std::make_shared<bool>(false);
    auto* poll = new QTimer;
    QElapsedTimer started;
    started.start();
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || (!workerDone && started.elapsed() < 5000)) return;
        poll->stop();
        poll->deleteLater();
        doneBeforeAnswer = workerDone.load();
        *answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    poll->start(10);
    const ui::MessageAnswer answer =
        ui::showMessage(desktop, "wait", u8"提示"_gbk, ui::MessageButtons::ok, ui::MessageIcon::information);
    worker.join();
    EXPECT_TRUE(*answered);
    EXPECT_EQ(answer, ui::MessageAnswer::ok);
    EXPECT_TRUE(doneBeforeAnswer);
    EXPECT_EQ(find<QTreeWidget>("超级列表框1")->topLevelItem(0)->text(1), q("书名"));
    EXPECT_EQ(find<QLineEdit>("编辑框_搜索显示框")->text(), "from worker");
}

// A worker that selects a row: the row event runs on the window thread.
TEST_F(Window, RowEventRunsOnTheWindowThread) {
    ui::ListView& list = window.超级列表框1();
    std::vector<bool> onWindowThread;
    window.setEventHandler([&](const ui::MainEvent& e) {
        if (e.kind == MainEventKind::rowChanged) ADD_FAILURE() << "a row event nobody asked for";
    });
    list.appendRow();
    list.appendRow();
    // The list receiving the focus (the window becoming active) selects no row.
    window.activateWindow();
    find<QTreeWidget>("超级列表框1")->setFocus(Qt::TabFocusReason);
    QTest::qWait(50);
    EXPECT_EQ(list.selectedRow(), -1);
    window.setEventHandler([&](const ui::MainEvent& e) {
        if (e.kind == MainEventKind::rowChanged) onWindowThread.push_back(QThread::currentThread() == window.thread());
    });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        list.selectRow(1);
        list.selectRow(1);     // no change, no event
        list.deleteAllRows();  // no event either
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(onWindowThread, std::vector<bool>{true});
}

// The window refuses a superseded task's changes, decided on the window thread.
TEST_F(Window, SupersededTaskChangesNothing) {
    ui::ListView& list = window.超级列表框1();
    std::atomic<int> stage{0};
    application.tasks().startBackgroundTask(ui::Lane::listing, [&](const ui::TaskToken&) {
        list.setCell(list.appendRow(), 1, "old");
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        list.setCell(list.appendRow(), 1, "old again");
        window.编辑框_搜索显示框().setText("old");
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return stage == 1; }, 5000));
    application.tasks().startBackgroundTask(ui::Lane::listing, [&](const ui::TaskToken&) {
        list.deleteAllRows();
        list.setCell(list.appendRow(), 1, "new");
        stage = 2;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return application.tasks().runningTasks() == 0; }, 5000));
    auto* tree = find<QTreeWidget>("超级列表框1");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "new");
    EXPECT_EQ(find<QLineEdit>("编辑框_搜索显示框")->text(), "");
}

TEST_F(Window, DisclaimerColourChangesOnTicks) {
    std::set<ui::Rgb> table;
    for (int n = 1; n <= 7; ++n) table.insert(app::disclaimerColour(n));
    window.标签_说明().setTextColor(0x123456);
    find<QTimer>("时钟1")->setInterval(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.标签_说明().textColor() != 0x123456; }, 2000));
    const ui::Rgb colour = window.标签_说明().textColor();
    EXPECT_TRUE(table.count(colour)) << std::hex << colour;
    EXPECT_EQ(find<QLabel>("标签_说明")->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, colour);
}

}  // namespace
}  // namespace kestrune::gui

namespace kestrune::gui {
namespace {

// Closing for real: the exit clean-up runs, buffered output is flushed and the
// process ends with code 0 (std::_Exit, so no static destructor runs under
// live workers).
TEST(WindowDeathTest, CloseEndsTheProcessAfterCleanupAndFlush) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MainWindow window;
            QtDesktop desktop(&window);
            app::Application application(window, desktop);
            app::setInitialContent(window);
            window.raiseEvent({MainEventKind::windowCreated});
            window.show();
            // Fully buffered: the text reaches the pipe only if the end flushes.
            static char buffer[4096];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            ui::setExitCleanup([] { std::fputs("clean-up ran;", stderr); });
            std::fputs("before the end;", stderr);
            window.close();
            std::fputs("after the end;", stderr);
            std::fflush(stderr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "before the end;clean-up ran;$");
}

}  // namespace
}  // namespace kestrune::gui
