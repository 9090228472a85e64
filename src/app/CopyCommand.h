#pragma once

#include "app/Command.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvane {

// `tolvane copy LIB [--to original|videos|DIR] [--no-watch]`: makes a
// temporary copy of a library exactly as the library dialog does, with its
// progress on the terminal, hands it to Final Cut Pro, then stays and watches
// it as the deleter does until Final Cut Pro has opened and closed it again.
// Ctrl-C while copying cancels and removes the partial copy; while watching,
// it stops watching and leaves the copy. So it listens for Ctrl-C itself,
// before anything, and looks at the library only on the background pool.
class CopyCommand : public Command {
public:
    enum ExitStatus { Done = 0, Failed = 1, BadArguments = 2, Interrupted = 130 };

    explicit CopyCommand(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

    std::string_view name() const override { return "copy"; }
    std::string_view summary() const override;
    void declare(QCommandLineParser& parser) const override;
    std::optional<std::string> take(const CommandArguments& arguments) override;
    bool endsAtOnce() const override { return false; }
    int run() override;

private:
    std::string library_;
    std::optional<std::string> destination_;
    bool watch_ = true;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace tolvane
