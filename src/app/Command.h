#pragma once

#include <optional>
#include <string>
#include <string_view>

class QCommandLineParser;

namespace tolvane {

class CommandArguments;

// One terminal command as CommandRunner drives it: it declares its options
// and arguments, takes what was parsed, by name only, and then runs.
class Command {
public:
    virtual ~Command() = default;

    // Its words after "tolvane", such as "status" or "settings set".
    virtual std::string_view name() const = 0;
    // One line for the list of commands in `tolvane --help`.
    virtual std::string_view summary() const = 0;
    // Its description, options and arguments, from which its help is made.
    virtual void declare(QCommandLineParser& parser) const = 0;
    // Takes the parsed arguments without looking at the file system; a
    // message when they make no sense.
    virtual std::optional<std::string> take(const CommandArguments& arguments) = 0;
    // Whether Ctrl-C and SIGTERM end the command at once, in which case it
    // runs in a child process (CommandProcess). A command that must undo what
    // it did first listens for them itself, and does no file-system work on
    // its main thread.
    virtual bool endsAtOnce() const { return true; }
    virtual int run() = 0;
};

} // namespace tolvane
