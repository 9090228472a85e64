#include "app/CommandLine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    tolvane::CommandLine commandLine({argv + 1, argv + argc});
    if (auto status = commandLine.run())
        return *status;
    std::fprintf(stderr, "tolvane: the tray application is not part of this build yet; "
                         "try --help.\n");
    return 2;
}
