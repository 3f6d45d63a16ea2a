/*
 * Implements the ui::Desktop services on Qt for the main window: message boxes, the folder
 * chooser, opening URLs and folders, locating the program directory, the download window, and
 * ending the process. Anything that touches widgets runs on the window thread through
 * runOnWindowThread, so a worker that calls in waits for the answer. When set, the callbacks
 * installed for ending, launching, choosing and holding replace the Qt behaviour outright. The
 * download window is tracked through a QPointer, which becomes null if that window is deleted, so
 * later calls see no window.
 */
#include "gui/qt_desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <filesystem>

#include "gui/download_window.h"
#include "gui/qt_controls.h"
#include "text/gbk.h"
#include "ui/process.h"

namespace kestrune::gui {

namespace {

// none gives no icon.
QMessageBox::Icon qtIcon(ui::MessageIcon icon) {
    switch (icon) {
        case ui::MessageIcon::information: return QMessageBox::Information;
        case ui::MessageIcon::question: return QMessageBox::Question;
        case ui::MessageIcon::error: return QMessageBox::Critical;
        case ui::MessageIcon::none: break;
    }
    return QMessageBox::NoIcon;
}

// Where the folder chooser opens: folder, or its nearest parent that exists
// (the box may name a folder not made yet, or one removed since); home for
// an empty box.
QString existingFolderOrParent(const QString& folder) {
    if (folder.isEmpty()) return QDir::homePath();
    // A relative folder resolves against the current directory, and cleanPath removes "." and ".."
    // parts.
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // For example, "/home/a/new/sub" with only "/home/a" existing climbs twice, to "/home/a".
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // At the root the parent is the path itself, so the loop stops there even if nothing
        // exists.
        if (parent == path) break;
        path = parent;
    }
    return path;
}

}  // namespace

ui::MessageAnswer QtDesktop::showMessage(const ui::MessageBoxRequest& request) {
    // Default only; every branch below overwrites it.
    ui::MessageAnswer answer = ui::MessageAnswer::ok;
    // A worker's box is shown by the window thread; the worker waits for the
    // answer as for any control call.
    runOnWindowThread(owner_, [&] {
        QMessageBox box(qtIcon(request.icon), toQString(ui::messageBoxTitle(request)),
                        toQString(text::replaceAll(request.text, "\r\n", "\n")), QMessageBox::NoButton, owner_);
        // ApplicationModal keeps the main window and the download window from taking input while
        // the box is up.
        box.setWindowModality(Qt::ApplicationModal);
        // Each button set also names the Escape key's button: the negative one, or the only one.
        switch (request.buttons) {
            case ui::MessageButtons::ok:
                box.setStandardButtons(QMessageBox::Ok);
                box.setEscapeButton(QMessageBox::Ok);
                break;
            case ui::MessageButtons::okCancel:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                box.setEscapeButton(QMessageBox::Cancel);
                break;
            case ui::MessageButtons::yesNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                box.setEscapeButton(QMessageBox::No);
                break;
        }
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
            case QMessageBox::Ok: answer = ui::MessageAnswer::ok; break;
            case QMessageBox::Yes: answer = ui::MessageAnswer::yes; break;
            case QMessageBox::No: answer = ui::MessageAnswer::no; break;
            case QMessageBox::Cancel: answer = ui::MessageAnswer::cancel; break;
            // For each button set, the fallback gives the same answer as the Escape button.
            default:
                // Closed without a button.
                answer = request.buttons == ui::MessageButtons::yesNo      ? ui::MessageAnswer::no
                         : request.buttons == ui::MessageButtons::okCancel ? ui::MessageAnswer::cancel
                                                                           : ui::MessageAnswer::ok;
        }
    });
    return answer;
}

// With a shell launcher set, nothing reaches the desktop. Otherwise the URL is opened on the
// window thread, read as UTF-8.
void QtDesktop::launch(const std::string& url) {
    if (launcher_) {
        launcher_(url);
        return;
    }
    runOnWindowThread(owner_, [&] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
}

// Turns the folder into a file URL, which launch reads as UTF-8.
void QtDesktop::exploreFolder(const std::string& folder) {
    // Failure (no such folder, no file manager) is silent.
    launch(QUrl::fromLocalFile(toQString(folder)).toString().toStdString());
}

// Addresses arrive in GBK and are converted to the UTF-8 that launch expects.
void QtDesktop::openUrl(const std::string& address) { launch(text::utf8FromGbk(address)); }

std::string QtDesktop::programDirectory() {
    // The directory of kestrune and kestrune-unpack: this program's own in the
    // build tree, bin when installed (this one in libexec/kestrune).
    const std::string kestrune = ui::companionProgram("kestrune", KESTRUNE_BIN_DIRECTORY_FROM_WINDOW);
    // The result is GBK, like other paths in the program; callers append "/" and a file name to
    // it.
    if (!kestrune.empty()) return text::gbkFromUtf8(std::filesystem::path(kestrune).parent_path().string());
    // Fallbacks: first the program's own directory from ui::executableDirectory, then Qt's
    // application directory.
    const std::string directory = ui::executableDirectory();
    return directory.empty() ? fromQString(QCoreApplication::applicationDirPath()) : directory;
}

void QtDesktop::endProcess(int code) {
    // A set ender replaces ui::endProcess entirely.
    if (ender_) {
        ender_(code);
        return;
    }
    ui::endProcess(code);
}

ui::DownloadControls& QtDesktop::openDownloadWindow(ui::DownloadEventHandler handler) {
    DownloadWindow* opened = nullptr;
    runOnWindowThread(owner_, [&] {
        // Only one download window exists at a time: an older one is destroyed before its
        // replacement is made.
        if (downloadWindow_) downloadWindow_->destroy();
        // handler is the caller's argument, reached by reference; moving it here holds because the
        // caller waits.
        downloadWindow_ = new DownloadWindow(owner_, std::move(handler));
        opened = downloadWindow_;
    });
    // Raised outside the window-thread hop, on the caller's thread; control calls that the handler
    // makes hop back as usual. The window is shown only after this event has been handled.
    opened->raiseEvent(ui::DownloadEventKind::created);
    runOnWindowThread(owner_, [&] {
        opened->show();
        opened->raise();
        opened->activateWindow();
    });
    // The reference stays tied to this window, which a later openDownloadWindow destroys.
    return *opened;
}

ui::DownloadControls* QtDesktop::downloadWindow() {
    return readOnWindowThread<DownloadWindow*>(owner_, [this]() -> DownloadWindow* {
        // A hidden download window counts as none.
        return downloadWindow_ && downloadWindow_->isVisible() ? downloadWindow_.data() : nullptr;
    });
}

void QtDesktop::raiseDownloadWindow() {
    runOnWindowThread(owner_, [this] {
        if (!downloadWindow_ || !downloadWindow_->isVisible()) return;
        // showNormal also restores a minimized window before it is raised.
        downloadWindow_->showNormal();
        downloadWindow_->raise();
        downloadWindow_->activateWindow();
    });
}

std::string QtDesktop::chooseFolder(const std::string& title, const std::string& startFolder) {
    if (chooser_) return chooser_(title, startFolder);
    std::string chosen;
    runOnWindowThread(owner_, [&] {
        // The chooser sits over the download window when one exists, otherwise over the main
        // window.
        QWidget* parent = downloadWindow_ ? static_cast<QWidget*>(downloadWindow_.data()) : owner_;
        QFileDialog chooser(parent, toQString(title), existingFolderOrParent(toQString(startFolder)));
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly);
        // Qt's own chooser, not the desktop's: it speaks the window's
        // Chinese whatever language the desktop is set to.
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        // Cancelling, or making no selection, leaves the answer empty; a choice comes back with
        // native separators, in GBK.
        if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
            chosen = fromQString(QDir::toNativeSeparators(chooser.selectedFiles().front()));
    });
    return chosen;
}

void QtDesktop::holdDisplay(int milliseconds) {
    if (hold_) {
        hold_(milliseconds);
        return;
    }
    runOnWindowThread(owner_, [&] {
        // What is on screen now stays there, unchanging, for the while.
        if (downloadWindow_) downloadWindow_->repaint();
        owner_->repaint();
        // The sleep runs on the window thread, which handles no events meanwhile, so nothing on
        // screen changes; a worker that calls in waits as well.
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    });
}

}  // namespace kestrune::gui
