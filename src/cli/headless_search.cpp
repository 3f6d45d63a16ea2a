/*
 * Runs one search through in-memory controls and desktop the way the window does. Events pass
 * through the window's routing, except row changes. The created event fills the combo boxes, then
 * source, scope and text are set and the search runs. Once every task has finished, the list
 * cells, status text, selected row and shown messages are copied out while the application still
 * exists.
 */
#include "cli/headless_search.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/routing.h"
#include "sources/search_driver.h"
#include "ui/memory_controls.h"

namespace kestrune::cli {

HeadlessSearchResult runHeadlessSearch(int source, int scope, const std::string& text,
                                       const std::function<void(const ui::MessageBoxRequest&)>& onMessage) {
    ui::MemoryControls controls;
    ui::MemoryDesktop desktop;
    if (onMessage) desktop.onMessage(onMessage);

    HeadlessSearchResult result;
    {
        app::Application application(controls, desktop);
        // Every event goes where the window sends it, except the row event:
        // the book details are a command of their own.
        controls.setEventHandler([&application](const ui::MainEvent& event) {
            if (event.kind == ui::MainEventKind::rowChanged) return;
            app::routeMainEvent(application.context(), event);
        });
        app::setInitialContent(controls);
        controls.raise({ui::MainEventKind::windowCreated});
        // The user selection is skipped when the source already shown is the one asked for.
        if (controls.组合框_小说书源().selectedIndex() != source)
            controls.userSelect(controls.组合框_小说书源(), source);
        controls.组合框_搜索自定义().select(scope);
        controls.编辑框_搜索().setText(text);

        sources::runSearch(application.context());
        // The search may continue on tasks, so waiting for all of them is what makes the list
        // complete before it is read.
        application.tasks().waitForAll();

        ui::ListView& list = controls.超级列表框1();
        const int rows = list.rowCount();
        for (int r = 0; r < rows; ++r) {
            sources::ResultRow row;
            for (int c = 0; c < static_cast<int>(row.size()); ++c) row[static_cast<std::size_t>(c)] = list.cell(r, c);
            result.rows.push_back(std::move(row));
        }
        result.status = controls.编辑框_搜索显示框().text();
        result.selectedRow = list.selectedRow();
        result.messages = desktop.messages();
    }
    return result;
}

}  // namespace kestrune::cli
