#include "app/CommandLine.h"
#include "app/TrayApplication.h"

int main(int argc, char** argv)
{
    tolvane::CommandLine commandLine({argv + 1, argv + argc});
    if (auto status = commandLine.run())
        return *status;
    return tolvane::TrayApplication::run(argc, argv, commandLine.applicationRequest());
}
