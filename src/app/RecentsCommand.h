#pragma once

#include "app/Command.h"

namespace tolvane {

// `tolvane recents [--json] [--watch]`: the recent list as the tray shows it,
// from the top, with each library's state and folder.
class RecentsCommand : public Command {
public:
    // How long the list waits for the first look at each library; one on a
    // share that does not answer is shown as it was last seen.
    static constexpr double kFirstProbeWaitSeconds = 3.0;

    std::string_view name() const override { return "recents"; }
    std::string_view summary() const override;
    void declare(QCommandLineParser& parser) const override;
    std::optional<std::string> take(const CommandArguments& arguments) override;
    int run() override;

private:
    bool json_ = false;
    bool watch_ = false;
};

} // namespace tolvane
