/*
 * Hands documents read from JSON to the PDF modules, together with the means to reach the user's
 * disk and viewer. The two save rows wrap the shared dialogs and pass an action that opens a path;
 * the print row passes the cache folder instead of a dialog. Each handler awaits the module's task
 * itself, so its locals live until the work is over.
 */
#include "app/document_routes.hpp"

#include "app/plugin_save_dialog.hpp"

#include "framework/plugins/opener/opener.hpp"
#include "src/label_pdf/label_pdf.hpp"
#include "src/report_pdf/report_pdf.hpp"

namespace kelvora::router {

namespace {

    using label_pdf::LabelSheetDoc;
    using report_pdf::ReportDoc;

    constexpr State<framework::opener::Opener> kOpener { "opener" };

    pdf_common::OpenPath opens_with(std::shared_ptr<framework::opener::Opener> opener)
    {
        // Captures the shared pointer by value, because the action is moved on into a coroutine
        // and may be called after the handler's own pointer has been moved from.
        return [opener](std::filesystem::path const& path) { return opener->open_path(path); };
    }

}

std::vector<Route> document_routes()
{
    return {
        task(
            "save_print_report",
            [](std::shared_ptr<framework::dialog::Dialogs> dialogs,
                std::shared_ptr<framework::opener::Opener> opener, ReportDoc doc, std::string suggested_name)
                -> framework::Task<framework::Result<std::optional<std::string>>> {
                // Lives in this coroutine's frame and is lent to the save. Handing back the task
                // without awaiting it here would destroy the dialog first.
                PluginSaveDialog dialog(std::move(dialogs));
                auto open = opens_with(std::move(opener));
                co_return co_await report_pdf::save_print_report(
                    dialog, std::move(open), std::move(doc), std::move(suggested_name));
            },
            kDialogs, kOpener, FromJson<ReportDoc> { "doc" }, Text { "suggestedName" }),
        task(
            "save_label_sheet",
            [](std::shared_ptr<framework::dialog::Dialogs> dialogs,
                std::shared_ptr<framework::opener::Opener> opener, LabelSheetDoc doc,
                std::string suggested_name)
                -> framework::Task<framework::Result<std::optional<std::string>>> {
                PluginSaveDialog dialog(std::move(dialogs));
                auto open = opens_with(std::move(opener));
                co_return co_await label_pdf::save_label_sheet(
                    dialog, std::move(open), std::move(doc), std::move(suggested_name));
            },
            kDialogs, kOpener, FromJson<LabelSheetDoc> { "doc" }, Text { "suggestedName" }),
        task(
            "print_print_report",
            [](framework::AppHandle app, std::shared_ptr<framework::opener::Opener> opener,
                ReportDoc doc) -> framework::Task<framework::Result<void>> {
                auto open = opens_with(std::move(opener));
                // Resolved here, so the report module gets a folder and needs no application
                // handle.
                auto cache_folder = app.path().app_cache_dir();
                co_return co_await report_pdf::print_print_report(
                    std::move(cache_folder), std::move(open), std::move(doc));
            },
            App {}, kOpener, FromJson<ReportDoc> { "doc" }),
    };
}

}
