#pragma once

#include "app/Command.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// `tolvane status [--json] LIB…`: the open state, owner, event count and copy
// mark of each library, for people or, with --json, for other programs.
// `tolvane status --wait [--timeout SECONDS] LIB` waits until the library is free.
class StatusCommand : public Command {
public:
    explicit StatusCommand(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

    std::string_view name() const override { return "status"; }
    std::string_view summary() const override;
    void declare(QCommandLineParser& parser) const override;
    std::optional<std::string> take(const CommandArguments& arguments) override;
    // 0 when every library could be looked at, 1 when some path was no
    // library. With --wait: 0 once the library is free, 4 when the timeout
    // passed first, 1 when it went away.
    int run() override;

    static constexpr int kTimedOut = 4;

private:
    int report();
    int waitUntilFree();

    std::vector<std::string> libraries_;
    bool asJson_ = false;
    bool wait_ = false;
    std::optional<double> timeout_;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace tolvane
