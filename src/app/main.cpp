/*
 * Runs a command given on the command line and exits with its status; otherwise starts the tray
 * application with the command runner's request.
 */
#include "app/CommandRunner.h"
#include "app/TrayApplication.h"

int main(int argc, char** argv)
{
    tolvane::CommandRunner runner({argv + 1, argv + argc});
    if (auto status = runner.run())
        return *status;
    return tolvane::TrayApplication::run(argc, argv, runner.applicationRequest());
}
