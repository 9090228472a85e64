// A simulated file share: mirrors FOLDER at MOUNTPOINT through FUSE, with a
// round trip added to every call, an optional cap on the bytes moved per
// second, and a flag file that makes every call wait while it exists, as a
// server that stops answering does. Runs until unmounted or signalled.
//
//   share-sim [--delay-ms MS] [--bandwidth BYTES[K|M|G]] [--hang-file PATH]
//             [--threads N] [--ready-fd FD] FOLDER MOUNTPOINT [FUSE OPTION...]
//
// The delay may be fractional (0.5). The bandwidth counts bytes per second,
// with binary multiples. --threads bounds the calls answered at once (64);
// --ready-fd gets one line once the mount is connected. It stays in the
// foreground; SIGTERM or SIGINT unmounts it, even while calls are held.

#include "MirrorFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: share-sim [--delay-ms MS] [--bandwidth BYTES[K|M|G]] [--hang-file PATH] "
                         "[--threads N] [--ready-fd FD] FOLDER MOUNTPOINT [FUSE OPTION...]\n");
    return 2;
}

bool parseBytes(const char* text, std::uint64_t& bytes)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || value < 0)
        return false;
    double multiple = 1;
    if (*end == 'K' || *end == 'k')
        multiple = 1024.0, ++end;
    else if (*end == 'M' || *end == 'm')
        multiple = 1024.0 * 1024, ++end;
    else if (*end == 'G' || *end == 'g')
        multiple = 1024.0 * 1024 * 1024, ++end;
    if (*end != 0)
        return false;
    bytes = std::uint64_t(value * multiple);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    ShareLink::Settings settings;
    unsigned threads = 64;
    int readyDescriptor = -1;
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
        const std::string option = argv[at];
        const char* value = argv[at + 1];
        char* end = nullptr;
        if (option == "--delay-ms") {
            const double milliseconds = std::strtod(value, &end);
            if (*end != 0 || milliseconds < 0)
                return usage();
            settings.delay = std::chrono::microseconds(std::int64_t(milliseconds * 1000));
        } else if (option == "--bandwidth") {
            if (!parseBytes(value, settings.bandwidth))
                return usage();
        } else if (option == "--hang-file") {
            settings.hangFile = value;
        } else if (option == "--threads") {
            threads = unsigned(std::strtoul(value, &end, 10));
            if (*end != 0 || threads == 0)
                return usage();
        } else if (option == "--ready-fd") {
            readyDescriptor = int(std::strtol(value, &end, 10));
            if (*end != 0 || readyDescriptor < 0)
                return usage();
        } else {
            return usage();
        }
    }
    if (argc - at < 2)
        return usage();
    const char* folder = argv[at];
    const char* mountPoint = argv[at + 1];

    const int root = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::fprintf(stderr, "share-sim: %s: %s\n", folder, std::strerror(errno));
        return 1;
    }
    if (readyDescriptor >= 0)
        ::fcntl(readyDescriptor, F_SETFD, FD_CLOEXEC);
    MirrorFileSystem fileSystem(root, settings, readyDescriptor);

    // Options for the kernel and the library, e.g. "-o allow_other".
    std::vector<const char*> arguments{argv[0], "-o", "fsname=share-sim,subtype=share-sim,default_permissions"};
    for (int extra = at + 2; extra < argc; ++extra)
        arguments.push_back(argv[extra]);
    fuse_args fuseArguments = FUSE_ARGS_INIT(int(arguments.size()), const_cast<char**>(arguments.data()));
    fuse* session = fuse_new(&fuseArguments, &MirrorFileSystem::operations(), sizeof(fuse_operations), &fileSystem);
    if (!session)
        return 1;
    int status = 1;
    if (fuse_mount(session, mountPoint) == 0) {
        if (fuse_set_signal_handlers(fuse_get_session(session)) == 0) {
            fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(loop, threads);
            fuse_loop_cfg_set_idle_threads(loop, threads);
            // A signal ends the loop as an unmount does; both are the normal end.
            status = fuse_loop_mt(session, loop) < 0 ? 1 : 0;
            fuse_loop_cfg_destroy(loop);
            fuse_remove_signal_handlers(fuse_get_session(session));
        }
        fuse_unmount(session);
    }
    fuse_destroy(session);
    fuse_opt_free_args(&fuseArguments);
    return status;
}
