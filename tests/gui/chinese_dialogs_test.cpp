// Qt's own texts in Chinese, offscreen: the standard buttons of the message
// boxes the desktop shows, whatever the system locale says, and the folder
// chooser of the download window — Chinese, opened at the folder its box
// names (or the nearest one that exists).
#include "gui/translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/application.h"
#include "app/main_window_model.h"
#include "gui/main_window.h"
#include "gui/qt_desktop.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"

namespace kestrune::gui {
namespace {

namespace fs = std::filesystem;

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Qt's translation for a locale, installed while the object lives.
class QtTranslated {
public:
    explicit QtTranslated(const QLocale& locale) : translator_(installChineseTranslations(locale)) {}
    ~QtTranslated() {
        if (translator_ == nullptr) return;
        QCoreApplication::removeTranslator(translator_);
        delete translator_;
    }
    QtTranslated(const QtTranslated&) = delete;
    QtTranslated& operator=(const QtTranslated&) = delete;
    bool installed() const { return translator_ != nullptr; }

private:
    QTranslator* translator_;
};

// Once a modal dialog of type T is open (served from the event loop it
// runs), hands it to act, which must close it. The flag says it was seen.
template <class T>
std::shared_ptr<bool> whenModalOpens(std::function<void(T&)> act) {
    auto seen = std::make_shared<bool>(false);
    auto* poll = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr && started->elapsed() < 5000) return;
        poll->stop();
        poll->deleteLater();
        if (dialog == nullptr) return;
        *seen = true;
        act(*dialog);
    });
    poll->start(10);
    return seen;
}

QStringList buttonTexts(const QMessageBox& box) {
    QStringList texts;
    for (QAbstractButton* button : box.buttons()) texts << button->text();
    texts.sort();
    return texts;
}

struct Desktop : ::testing::Test {
    MainWindow window;
    QtDesktop desktop{&window};
};

// The standard buttons of every kind of box, for a system locale that is
// not Chinese (LANG=C.UTF-8 gives the C locale), Simplified and Traditional
// Chinese, and Chinese Qt has no translation of its own for.
TEST_F(Desktop, StandardButtonsAreChineseWhateverTheLocale) {
    struct Case {
        const char* locale;
        std::vector<const char*> ok, okCancel, yesNo;
    };
    const Case cases[] = {
        {"C", {"确定"}, {"取消", "确定"}, {"否(&N)", "是(&Y)"}},
        {"en_US", {"确定"}, {"取消", "确定"}, {"否(&N)", "是(&Y)"}},
        {"de_DE", {"确定"}, {"取消", "确定"}, {"否(&N)", "是(&Y)"}},
        {"zh_CN", {"确定"}, {"取消", "确定"}, {"否(&N)", "是(&Y)"}},
        {"zh_SG", {"确定"}, {"取消", "确定"}, {"否(&N)", "是(&Y)"}},
        {"zh_TW", {"確定"}, {"取消", "確定"}, {"否(&N)", "是(&Y)"}},
        {"zh_HK", {"確定"}, {"取消", "確定"}, {"否(&N)", "是(&Y)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const QtTranslated translated{QLocale(QString::fromLatin1(c.locale))};
        ASSERT_TRUE(translated.installed()) << "qtbase's Chinese translation not found in "
                                            << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
        const std::pair<ui::MessageButtons, const std::vector<const char*>*> kinds[] = {
            {ui::MessageButtons::ok, &c.ok},
            {ui::MessageButtons::okCancel, &c.okCancel},
            {ui::MessageButtons::yesNo, &c.yesNo}};
        for (const auto& [buttons, expected] : kinds) {
            QStringList wanted;
            for (const char* text : *expected) wanted << q(text);
            wanted.sort();
            QStringList shown;
            const auto seen = whenModalOpens<QMessageBox>([&shown](QMessageBox& box) {
                shown = buttonTexts(box);
                box.reject();
            });
            ui::showMessage(desktop, text::gbkFromUtf8("内容"), text::gbkFromUtf8("标题"), buttons);
            ASSERT_TRUE(*seen);
            EXPECT_EQ(shown, wanted) << shown.join(' ').toStdString();
        }
    }
    // Without the translation the same box says "OK": the table above is
    // the translation's doing.
    QStringList shown;
    const auto seen = whenModalOpens<QMessageBox>([&shown](QMessageBox& box) {
        shown = buttonTexts(box);
        box.reject();
    });
    ui::showMessage(desktop, text::gbkFromUtf8("内容"));
    ASSERT_TRUE(*seen);
    EXPECT_EQ(shown, QStringList{"OK"});
}

// The download window's 浏览, with Qt's own chooser (no stand-in).
struct FolderChooser : ::testing::Test {
    const testing::TemporaryHomeDirectory temporaryHome{"kestrune-chooser-home"};
    const fs::path home = temporaryHome.path();
    const QtTranslated chinese{QLocale::c()};
    MainWindow window;
    QtDesktop desktop{&window};
    std::unique_ptr<app::Application> application = std::make_unique<app::Application>(window, desktop);
    QLineEdit* folderBox = nullptr;
    QPushButton* browse = nullptr;

    FolderChooser() {
        desktop.setProcessEnder([](int) {});
        app::setInitialContent(window);
        window.raiseEvent({ui::MainEventKind::windowCreated});
        ui::DownloadControls& controls = desktop.openDownloadWindow(application->context().downloadWindowEvents);
        auto* opened = dynamic_cast<QWidget*>(&controls);
        folderBox = opened->findChild<QLineEdit*>(q("编辑框_存放目录"));
        browse = opened->findChild<QPushButton*>(q("超级按钮_浏览文件夹"));
    }
    ~FolderChooser() override { application.reset(); }

    static std::string path(const fs::path& p) { return p.string(); }
    static QString qPath(const fs::path& p) { return QString::fromStdString(p.string()); }
};

TEST_F(FolderChooser, OpensAtTheBoxFolderOrItsNearestExistingParent) {
    ASSERT_NE(folderBox, nullptr);
    ASSERT_NE(browse, nullptr);
    fs::create_directories(home / "书库" / "武侠");
    struct Case {
        fs::path inBox;
        fs::path opensAt;
    };
    const Case cases[] = {
        {home / "全本小说下载目录", home / "全本小说下载目录"},  // the default, made by the window
        {home / "书库" / "武侠", home / "书库" / "武侠"},
        {home / "书库" / "没有" / "这层", home / "书库"},
        {home / "书库" / "武侠" / "", home / "书库" / "武侠"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inBox.string());
        folderBox->setText(qPath(c.inBox));
        QString title, directory, cancel;
        bool nativeOff = false;
        const auto seen = whenModalOpens<QFileDialog>([&](QFileDialog& chooser) {
            title = chooser.windowTitle();
            directory = chooser.directory().absolutePath();
            nativeOff = chooser.testOption(QFileDialog::DontUseNativeDialog);
            if (auto* buttons = chooser.findChild<QDialogButtonBox*>())
                if (QPushButton* button = buttons->button(QDialogButtonBox::Cancel)) cancel = button->text();
            chooser.reject();
        });
        browse->click();
        ASSERT_TRUE(*seen);
        EXPECT_EQ(title.toStdString(), "选择存放位置");
        EXPECT_EQ(directory.toStdString(), path(c.opensAt));
        EXPECT_TRUE(nativeOff) << "Qt's own chooser, translated";
        EXPECT_EQ(cancel.toStdString(), "取消");
        // Cancelled: the box keeps its text.
        EXPECT_EQ(folderBox->text().toStdString(), path(c.inBox));
    }
}

TEST_F(FolderChooser, TheChosenFolderGoesIntoTheBox) {
    ASSERT_NE(folderBox, nullptr);
    const fs::path chosen = home / "新书";
    fs::create_directories(chosen);
    QStringList labels;
    QString choose;
    const auto seen = whenModalOpens<QFileDialog>([&](QFileDialog& chooser) {
        for (const QLabel* label : chooser.findChildren<QLabel*>()) labels << label->text();
        // Into the folder, and 选择.
        chooser.setDirectory(qPath(chosen));
        QPushButton* button = chooser.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        choose = button->text();
        button->click();
    });
    browse->click();
    ASSERT_TRUE(*seen);
    EXPECT_EQ(folderBox->text().toStdString(), path(chosen));
    EXPECT_EQ(choose.toStdString(), "选择(&C)");
    // The chooser's own labels are Chinese too ("Look in:", "Directory:").
    EXPECT_TRUE(labels.contains(q("查找范围："))) << labels.join('|').toStdString();
}

}  // namespace
}  // namespace kestrune::gui
