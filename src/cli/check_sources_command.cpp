/*
 * Registers check-sources and runs every step check, for all sources or only the one given,
 * printing a table or one compact JSON object per step; the exit code is 0 only when allOk holds
 * for the steps.
 */
#include "cli/check_sources_command.h"

#include <nlohmann/json.hpp>

#include <iostream>

#include "cli/output.h"
#include "health/source_check.h"

namespace kestrune::cli {

void addCheckSourcesCommand(CLI::App& app, CheckSourcesCommand& into) {
    into.command = app.add_subcommand("check-sources",
                                      "Checks every page pattern of the book sources against the sites; "
                                      "says which step broke and why");
    into.command->add_option("--source", into.source, "Only this book source: 0 知轩藏书, 1 奇书网, 2 久久小说")
        ->check(CLI::NonNegativeNumber);
    into.command->add_flag("--json", into.json, "One JSON object a step, one a line");
}

int runCheckSourcesCommand(sources::Session& session, const CheckSourcesCommand& check) {
    // The option's presence decides, not its value: source defaults to 0, which would otherwise
    // restrict the check to the first source.
    const std::optional<int> only =
        check.command->count("--source") > 0 ? std::optional<int>(check.source) : std::nullopt;
    const std::vector<health::StepReport> steps = health::checkSources(session, only);
    if (check.json) {
        for (const health::StepReport& step : steps) {
            // ordered_json keeps keys in insertion order, so every line lists its fields the same
            // way.
            nlohmann::ordered_json line;
            line["source"] = step.source;
            line["step"] = step.step;
            // The pattern's name, and where to mend it.
            const std::string place = health::patternPlace(step);
            line["pattern"] = place.empty() ? step.pattern : step.pattern + " (" + place + ")";
            line["address"] = terminalText(step.address);
            line["outcome"] = health::outcomeName(step.outcome);
            line["matches"] = step.matches;
            line["reason"] = step.reason;
            // dump(-1) writes the object on one line; error_handler_t::replace turns invalid UTF-8
            // in any field into U+FFFD instead of throwing.
            std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        }
    } else {
        std::cout << health::reportTable(steps);
    }
    std::cout << std::flush;
    return health::allOk(steps) ? 0 : 1;
}

}  // namespace kestrune::cli
