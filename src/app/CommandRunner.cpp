/*
 * Picks the sub-command whose words start the arguments, parses its own options and runs it, in a
 * child process through CommandProcess when the command ends at once. Arguments that name no
 * sub-command are parsed as the top-level options: help and version are answered here, user files
 * are uninstalled, and a first argument that cannot be a library is reported with a suggestion.
 * Otherwise the libraries are forwarded to a running instance or opened in a child process. `run`
 * returns nothing only when no library is named and `--no-gui` is absent, leaving `request_` for
 * the tray application.
 */
#include "app/CommandRunner.h"

#include "app/Command.h"
#include "app/CommandArguments.h"
#include "app/CommandProcess.h"
#include "app/CopyCommand.h"
#include "app/LibraryArgument.h"
#include "app/OpenCommand.h"
#include "app/RecentsCommand.h"
#include "app/SettingsCommand.h"
#include "app/SettingsSetCommand.h"
#include "app/StatusCommand.h"
#include "app/TerminalWidth.h"
#include "app/UninstallUserFilesCommand.h"
#include "base/Localized.h"
#include "base/SystemLog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>

namespace tolvane {

namespace {

std::vector<std::unique_ptr<Command>> allCommands()
{
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<CopyCommand>());
    commands.push_back(std::make_unique<StatusCommand>());
    commands.push_back(std::make_unique<RecentsCommand>());
    commands.push_back(std::make_unique<SettingsCommand>());
    commands.push_back(std::make_unique<SettingsSetCommand>());
    return commands;
}

std::vector<std::string> wordsOf(std::string_view name)
{
    std::vector<std::string> words;
    // Splits on single spaces, keeping a trailing word: for "settings set", the first find gives
    // 8, then npos clamped to 12, giving {"settings", "set"}, and start 13 ends the loop. Doubled
    // spaces would give empty words.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find(' ', start), name.size());
        words.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The command whose words begin the arguments, the one with most words if several do.
Command* commandNamed(const std::vector<std::unique_ptr<Command>>& commands, const std::vector<std::string>& arguments,
                      std::size_t& wordCount)
{
    Command* found = nullptr;
    wordCount = 0;
    for (const auto& command : commands) {
        const auto words = wordsOf(command->name());
        // For the arguments "settings set x", both "settings" (1 word) and "settings set" (2
        // words) match, and the strict comparison keeps the longer one. Of two names with the same
        // count, the first in `allCommands` stays.
        if (words.size() > wordCount && words.size() <= arguments.size()
            && std::equal(words.begin(), words.end(), arguments.begin())) {
            found = command.get();
            wordCount = words.size();
        }
    }
    return found;
}

// Prints "words: problem", the usage line and a localized hint naming the same words, and returns
// exit status 2.
int usageError(const std::string& words, const std::string& problem, const std::string& usageLine)
{
    std::fprintf(stderr, "%s: %s\n%s%s\n", words.c_str(), problem.c_str(), usageLine.c_str(),
                 Localized::format("cli.tryHelp", {words}).c_str());
    return CommandRunner::kUsageError;
}

void addHelpOption(QCommandLineParser& parser)
{
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, CommandArguments::text("cli.option.help")});
}

int runCommand(Command& command, const std::vector<std::string>& rest)
{
    const std::string words = "tolvane " + std::string(command.name());
    CommandArguments arguments(words, rest);
    command.declare(arguments.parser());
    addHelpOption(arguments.parser());
    if (!arguments.parse())
        return usageError(words, arguments.errorText(), arguments.usageLine());
    if (arguments.isSet(QStringLiteral("help"))) {
        std::fputs(arguments.helpText().c_str(), stdout);
        return 0;
    }
    if (auto problem = command.take(arguments))
        return usageError(words, *problem, arguments.usageLine());
    // Only a command that reports `endsAtOnce` is moved into a child process; the others run in
    // this process.
    if (!command.endsAtOnce())
        return command.run();
    return CommandProcess::run([&command] { return command.run(); });
}

// Levenshtein distance kept in a single row, where `diagonal` carries the previous row's value at
// j-1. For "stauts" against "status", the two swapped letters cost two substitutions, giving 2.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A first argument that cannot name a library (no folder in it and not the
// library extension) is a command someone meant: answered from the name
// alone, since looking at the current folder could wait on a share.
std::optional<std::string> mistypedCommand(const std::vector<std::unique_ptr<Command>>& commands,
                                           const std::string& argument)
{
    if (argument.find('/') != std::string::npos || LibraryArgument::named(argument).ok())
        return std::nullopt;
    // Candidates are help and version, answered with their option spellings, and the first word of
    // each command. "settings" and "settings set" both add "settings"; the `answer != suggestion`
    // test keeps such a duplicate from replacing itself.
    std::vector<std::pair<std::string, std::string>> meant{{"help", "--help"}, {"version", "--version"}};
    for (const auto& command : commands)
        meant.emplace_back(wordsOf(command->name()).front(), wordsOf(command->name()).front());
    std::string suggestion;
    // The allowed distance is 1 for arguments shorter than 4 characters and 2 otherwise, and it
    // shrinks to each match found. A later candidate at equal distance replaces an earlier one.
    // For "stats", "status" is 1 away, so it is suggested.
    std::size_t best = argument.size() < 4 ? 1 : 2;
    for (const auto& [name, answer] : meant) {
        const std::size_t distance = editDistance(argument, name);
        if (distance <= best && answer != suggestion) {
            best = distance;
            suggestion = answer;
        }
    }
    if (suggestion.empty())
        return Localized::format("cli.notACommand", {argument});
    return Localized::format("cli.didYouMean", {argument, suggestion});
}

std::string generalHelp(const CommandArguments& arguments, const std::vector<std::unique_ptr<Command>>& commands)
{
    std::string text = arguments.helpText();
    // Without a newline, npos plus one wraps to 0, and the added lines go at the very start.
    const std::size_t secondLine = text.find('\n') + 1;
    // Under the first line's "tolvane", whatever the width of the heading before it.
    const std::size_t width = TerminalWidth::columns(std::string_view(text).substr(0, text.find("tolvane")));
    const std::string under(width, ' ');
    text.insert(secondLine, under + "tolvane COMMAND [options] [ARGUMENTS]\n" + under + "("
                                + Localized::text("cli.help.more") + ")\n");
    text += "\n" + Localized::text("cli.help.commands") + "\n";
    for (const auto& command : commands) {
        std::string name(command->name());
        // Names are padded to 14 columns so that the summaries line up; "settings set" (12
        // characters) gets 2 spaces. A longer name is not cut, and its summary follows it
        // directly.
        name.resize(std::max<std::size_t>(name.size(), 14), ' ');
        text += "  " + name + std::string(command->summary()) + "\n";
    }
    return TerminalWidth::wrapped(text, CommandArguments::kHelpColumns);
}

} // namespace

CommandRunner::CommandRunner(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

std::optional<int> CommandRunner::run()
{
    takeVerboseArgument(arguments_);
    const auto commands = allCommands();
    std::size_t wordCount = 0;
    if (Command* command = commandNamed(commands, arguments_, wordCount))
        return runCommand(*command, {arguments_.begin() + static_cast<std::ptrdiff_t>(wordCount), arguments_.end()});

    CommandArguments arguments("tolvane", arguments_);
    auto& parser = arguments.parser();
    parser.setApplicationDescription(CommandArguments::text("cli.description"));
    addHelpOption(parser);
    parser.addOption({{QStringLiteral("V"), QStringLiteral("version")}, CommandArguments::text("cli.option.version")});
    parser.addOption({QStringLiteral("background"), CommandArguments::text("cli.option.background")});
    parser.addOption({QStringLiteral("verbose"), CommandArguments::text("cli.option.verbose")});
    parser.addOption({QStringLiteral("uninstall-user-files"), CommandArguments::text("cli.option.uninstall")});
    parser.addOption({QStringLiteral("no-gui"), CommandArguments::text("cli.option.noGui")});
    parser.addPositionalArgument(QStringLiteral("LIBRARY"), CommandArguments::text("cli.argument.libraries"),
                                 QStringLiteral("[LIBRARY.fcpbundle...]"));
    if (!arguments.parse())
        return usageError("tolvane", arguments.errorText(), arguments.usageLine());
    if (arguments.isSet(QStringLiteral("help"))) {
        std::fputs(generalHelp(arguments, commands).c_str(), stdout);
        return 0;
    }
    if (arguments.isSet(QStringLiteral("version"))) {
        std::printf("tolvane %s\n", TOLVANE_VERSION);
        return 0;
    }
    if (arguments.isSet(QStringLiteral("uninstall-user-files"))) {
        if (!arguments.positional().empty())
            return usageError("tolvane", Localized::format("cli.takesNoLibraries", {"--uninstall-user-files"}),
                              arguments.usageLine());
        return UninstallUserFilesCommand().run();
    }
    const auto libraries = arguments.positional();
    const bool noGui = arguments.isSet(QStringLiteral("no-gui"));
    const bool background = arguments.isSet(QStringLiteral("background"));
    // With no library, `--no-gui` has nothing to do. Otherwise `--background` asks the application
    // to start, and its absence asks it to show itself.
    if (libraries.empty()) {
        if (noGui)
            return usageError("tolvane", Localized::text("cli.noGuiNeedsLibraries"), arguments.usageLine());
        request_ = {background ? SingleInstance::Request::Kind::Start : SingleInstance::Request::Kind::Show, {}};
        return std::nullopt;
    }
    if (background)
        return usageError("tolvane", Localized::format("cli.takesNoLibraries", {"--background"}), arguments.usageLine());
    // Only the first positional argument is checked for a mistyped command.
    if (auto mistake = mistypedCommand(commands, libraries.front())) {
        std::fprintf(stderr, "tolvane: %s\n", mistake->c_str());
        return kUsageError;
    }
    OpenCommand open(libraries, noGui);
    if (!noGui) {
        request_ = {SingleInstance::Request::Kind::Open, {}};
        // Paths are made absolute and normalized here, so a receiving instance does not need this
        // process's current folder.
        for (const auto& library : libraries)
            request_.paths.push_back(std::filesystem::absolute(library).lexically_normal().string());
        // A running application takes the libraries, whatever terminal this is.
        if (SingleInstance().forward(request_))
            return 0;
    }
    // Reached with `--no-gui`, or when no running instance took the request.
    return CommandProcess::run([&open] { return open.run(); });
}

} // namespace tolvane
