// Category browsing and the detail view in the real window (offscreen), on
// stand-in sites started by the test: a category choice fills the page box
// and the list, ">>" steps the page, and a row shows its book with its cover.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "http/transport.h"
#include "sites/catalogue.h"
#include "sites/images.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "support/opened_window.h"
#include "text/gbk.h"

namespace kestrune::gui {
namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// The window as the program opens it (pending events handled during page
// fetches), on stand-in sites.
class BrowseWindow : public testing::StandInSuite<testing::Roots::pointed>, protected testing::OpenedWindow {
protected:
    BrowseWindow() : OpenedWindow(handlingPendingEvents()) {}

    static QStringList catalogueTitles(int source, int category, int page) {
        QStringList out;
        for (const sites::Book* book : sites::Catalogue::get().categoryPage(source, category, page))
            out << toQString(book->title);
        return out;
    }

    // Waits until the list shows page of the category and every task is done.
    bool settledOn(int source, int category, int page) {
        return QTest::qWaitFor(
            [&] {
                return application.tasks().runningTasks() == 0 && titles() == catalogueTitles(source, category, page);
            },
            10000);
    }
};

// Answers the next modal box once it is open (serving events meanwhile).
void answerNextBox(QString* text, QString* title, bool* answered) {
    auto* poll = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr && started->elapsed() < 5000) return;
        poll->stop();
        poll->deleteLater();
        if (box == nullptr) return;
        *text = box->text();
        *title = box->windowTitle();
        *answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    poll->start(10);
}

TEST_F(BrowseWindow, ChoosingACategoryFillsThePageBoxAndTheList) {
    pick("组合框_小说书源", 1);
    pick("组合框_小说类别", 4);  // 历史·军事: 21 books, 3 pages
    ASSERT_TRUE(settledOn(1, 4, 1));
    auto* pages = find<QComboBox>("组合框_获取页码");
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->itemText(0), "1");
    EXPECT_EQ(pages->itemText(2), "3");
    EXPECT_EQ(pages->currentText(), "1");
    EXPECT_EQ(pages->currentIndex(), -1);
    auto* tree = find<QTreeWidget>("超级列表框1");
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), 0);
    // Row 0's details came with the listing.
    EXPECT_EQ(find<QLineEdit>("编辑框_小说书名")->text(), tree->topLevelItem(0)->text(1));
}

TEST_F(BrowseWindow, NextStepsThePageUpToTheLast) {
    pick("组合框_小说书源", 1);
    pick("组合框_小说类别", 4);
    ASSERT_TRUE(settledOn(1, 4, 1));
    auto* next = find<QPushButton>("后一页");
    next->click();
    EXPECT_EQ(find<QComboBox>("组合框_获取页码")->currentText(), "2");
    ASSERT_TRUE(settledOn(1, 4, 2));
    next->click();
    ASSERT_TRUE(settledOn(1, 4, 3));

    QString text, title;
    bool answered = false;
    answerNextBox(&text, &title, &answered);
    next->click();
    EXPECT_TRUE(answered);
    EXPECT_EQ(text, q("已经是最后一页了"));
    EXPECT_EQ(title, q("信息："));
    EXPECT_EQ(find<QComboBox>("组合框_获取页码")->currentText(), "3");
    ASSERT_TRUE(settledOn(1, 4, 3)) << "the last page is listed again";
}

// A click on a row shows its book: texts from the row, the cover from the
// book's page (small covers at their size, the placeholder scaled to fit).
TEST_F(BrowseWindow, SelectingARowShowsItsDetailsAndPicture) {
    pick("组合框_小说类别", 2);  // 知轩藏书 奇幻·玄幻: covers of every kind on page 1
    ASSERT_TRUE(settledOn(0, 2, 1));
    auto* tree = find<QTreeWidget>("超级列表框1");
    auto* picture = find<QLabel>("图片框1");
    const auto books = sites::Catalogue::get().categoryPage(0, 2, 1);
    std::set<sites::CoverKind> kinds;
    for (int row : {3, 8, 6, 2}) {
        SCOPED_TRACE(row);
        const sites::Book& book = *books[static_cast<std::size_t>(row)];
        kinds.insert(book.cover);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(row)).center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return application.tasks().runningTasks() == 0 &&
                       find<QLineEdit>("编辑框_小说书名")->text() == toQString(book.title);
            },
            10000));
        EXPECT_EQ(find<QLineEdit>("编辑框_作者")->text(), toQString(book.author));
        EXPECT_EQ(find<QPlainTextEdit>("编辑框_简介")->toPlainText(), toQString(book.introduction));
        const QPixmap shown = picture->pixmap();
        switch (book.cover) {
            case sites::CoverKind::png:
            case sites::CoverKind::jpeg:
                EXPECT_EQ(shown.size(), QSize(sites::coverWidth(book.id), sites::coverHeight(book.id)));
                break;
            case sites::CoverKind::none:
                // 394 x 358 scaled into the 239 x 349 box.
                EXPECT_EQ(shown.size(), QSize(239, 217));
                break;
            case sites::CoverKind::broken: EXPECT_TRUE(shown.isNull()); break;
        }
    }
    EXPECT_EQ(kinds.size(), 4u);
}

}  // namespace
}  // namespace kestrune::gui
