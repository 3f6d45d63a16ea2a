#include "cli/download_commands.h"

#include <chrono>
#include <iostream>
#include <optional>

#include "app/application.h"
#include "app/main_window_model.h"
#include "cli/output.h"
#include "download/download_window.h"
#include "sources/engine.h"
#include "text/gbk.h"
#include "ui/memory_controls.h"

namespace kestrune::cli {

using namespace text::literals;

namespace {

// The download window's clock, ticked from the transfer's handling of
// pending messages: once a second the tick runs and the two labels are shown.
struct LabelPrinter {
    static inline ui::MemoryDownloadWindow* window = nullptr;
    static inline std::chrono::steady_clock::time_point lastTick;

    static void pump() {
        const auto now = std::chrono::steady_clock::now();
        if (window == nullptr || now - lastTick < std::chrono::seconds(1)) return;
        lastTick = now;
        window->raise(ui::DownloadEventKind::timerTick);
        std::cerr << terminalText(window->标签_下载速度().text()) << '\n'
                  << terminalText(window->标签_下载进度().text()) << '\n'
                  << std::flush;
    }
};

}  // namespace

void addResolveCommand(CLI::App& app, ResolveCommand& into) {
    addRowCommand(app, into, "resolve", "Works out a row's download address as the download button does");
}

int runResolveCommand(sources::Session& session, const ResolveCommand& resolve) {
    const ChosenRow row = chosenRow(session, resolve);
    if (row.badUsageExit != 0) return row.badUsageExit;
    const sources::ResultRow& cells = row.cells;
    // No book chosen: nothing to name a file after, nothing to fetch.
    if (cells[1].empty()) return 1;
    const std::optional<sources::DownloadTarget> target =
        sources::resolveFile(session, {row.source, cells[1], cells[7], std::nullopt}, {});
    if (!target) return 1;
    std::cout << jsonLine({{"address", terminalText(target->address)}, {"title", terminalText(target->title)}}) << '\n'
              << std::flush;
    return 0;
}

void addDownloadCommand(CLI::App& app, DownloadCommand& into) {
    into.command = app.add_subcommand("download", "Downloads an address into a directory as the download window does");
    into.command->add_option("--dir", into.directory, "The directory (default: $HOME/全本小说下载目录)");
    into.command->add_option("--title", into.title, "The title, which names the file")->required();
    into.command->add_option("URL", into.url, "The download address")->required();
    addBookOptions(*into.command, into.book, false);
}

int runDownloadCommand(sources::Session& session, const DownloadCommand& download) {
    const BookOptions& book = download.book;
    const std::optional<std::string> cover = readCoverOption(book);
    if (!cover) return 1;
    // The main window's application on in-memory controls: the download
    // window it opens, and its detail boxes for the book's EPUB. The
    // transfer's events come after each chunk, the labels printed then.
    ui::MemoryControls controls;
    ui::MemoryDesktop desktop;
    app::ApplicationOptions options;
    options.session = &session;
    options.rowEventLoadsDetails = false;
    options.pendingMessagePump = LabelPrinter::pump;
    options.explainFailuresInStatus = false;
    options.pumpWhileDownloading = false;
    app::Application application(controls, desktop, options);
    app::setInitialContent(controls, session.roots().value(sources::SiteRoot::update));
    controls.raise({ui::MainEventKind::windowCreated});
    desktop.onMessage(printMessage);
    ui::DownloadControls& opened = desktop.openDownloadWindow(application.context().downloadWindowEvents);
    auto& window = static_cast<ui::MemoryDownloadWindow&>(opened);
    // The default directory, not a folder the window remembers: a command
    // line says where it writes.
    window.编辑框_存放目录().setText(download.command->count("--dir") > 0 ? text::gbkFromUtf8(download.directory)
                                                                          : download::defaultDownloadDirectory());
    window.编辑框_下载地址().setText(text::gbkFromUtf8(download.url));
    window.setTitle(text::gbkFromUtf8(download.title));
    window.选择框_转为UTF8().setChecked(book.utf8);
    window.选择框_生成EPUB().setChecked(book.epub);
    // What the detail view would show of the book, for its EPUB.
    controls.编辑框_小说书名().setText(text::gbkFromUtf8(download.title));
    controls.编辑框_作者().setText(text::gbkFromUtf8(book.author));
    controls.编辑框_简介().setText(text::gbkFromUtf8(book.introduction));
    controls.图片框1().setPicture(*cover);

    // What the window would show below its bar, in a line of its own: a
    // failed request has its "failed:" line already.
    application.downloadWindow().setNoticeListener([](const download::DownloadWindowNotice& notice) {
        using Kind = download::DownloadWindowNotice::Kind;
        if (notice.kind == Kind::converted) {
            printConverted(notice.converted, notice.converted.path);
            return;
        }
        std::string line;
        if (notice.kind == Kind::restarted) {
            line = notice.restart.why == download::Restart::Why::fileChanged
                       ? terminalText(download::fileChangedText())
                       : terminalText(download::describeRestart(notice.restart));
        } else if (notice.kind == Kind::unpackFailed) {
            line = "unpack failed: " + terminalText(notice.unpackProblem) + "; the archive is kept";
        } else if (notice.failure.reported() && notice.failure.kind != download::DownloadFailure::Kind::request) {
            line = terminalText(download::describeFailure(notice.failure));
        }
        if (!line.empty()) std::cerr << ("kestrune: " + line + "\n") << std::flush;
    });

    LabelPrinter::window = &window;
    LabelPrinter::lastTick = std::chrono::steady_clock::now();
    window.click(ui::DownloadControl::超级按钮_下载);
    LabelPrinter::window = nullptr;

    // The window is gone by now, or stays open saying why; its caption is
    // what the user sees.
    const std::string caption = window.超级按钮_下载().text();
    std::cout << terminalText(caption) << '\n' << std::flush;
    return caption == u8"完成"_gbk ? 0 : 1;
}

}  // namespace kestrune::cli
