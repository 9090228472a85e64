// Copies FROM to TO with the application's copy operation, as the copy job
// runs it: into a folder made for it exclusively, on a thread of its own,
// with a progress callback and a finished callback installed and
// cancellation checked throughout, the folder given its metadata at the end.
//   copy_operation [--workers N] [--quiet] FROM TO
// Without --workers the operation chooses, as it does in the application.
// Exits 0 when the copy succeeded; otherwise prints the result code.

#include "files/AsyncCopyOperation.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

using tolvane::AsyncCopyOperation;

int main(int argc, char** argv)
{
    std::optional<unsigned> workers;
    bool quiet = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        if (std::strcmp(argv[at], "--workers") == 0 && at + 1 < argc)
            workers = unsigned(std::atoi(argv[++at]));
        else if (std::strcmp(argv[at], "--quiet") == 0)
            quiet = true;
        else
            break;
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: copy_operation [--workers N] [--quiet] FROM TO\n");
        return 2;
    }

    if (::mkdir(argv[at + 1], 0700) != 0) {
        std::perror(argv[at + 1]);
        return 1;
    }
    AsyncCopyOperation operation(argv[at], argv[at + 1]);
    if (workers)
        operation.setWorkers(*workers);
    operation.setIntoPreparedFolder(true);
    std::int64_t reports = 0;
    std::int64_t lastBytes = 0;
    operation.setCopiedCallback([&](std::int64_t bytes) {
        ++reports;
        lastBytes = bytes;
    });
    bool finished = false;
    operation.setFinishedCallback([&](AsyncCopyOperation&) { finished = true; });
    std::thread runner([&] { operation.start(); });
    runner.join();

    const bool ok = operation.state() == AsyncCopyOperation::State::Succeeded && finished
        && operation.applyFolderMetadata() == 0;
    if (!quiet || !ok)
        std::fprintf(stderr, "copy_operation: state %d, result %d, %lld bytes in files, %lld reports, last %lld\n",
                     int(operation.state()), operation.resultCode(), (long long)operation.totalBytesCopied(),
                     (long long)reports, (long long)lastBytes);
    return ok ? 0 : 1;
}
