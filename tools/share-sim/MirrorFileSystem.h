#pragma once

#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>

#include "ShareLink.h"

#include <string>

// Mirrors one folder through FUSE: every operation is done on the folder's
// items, found relative to a descriptor of the folder and never through a
// symbolic link, after the link's round trip. Items that change or vanish
// underneath simply answer the file system's error.
class MirrorFileSystem {
public:
    // Takes ownership of `root`, an open descriptor of the mirrored folder.
    // `readyDescriptor`, when not negative, hears one line once the kernel
    // has connected, and is closed.
    MirrorFileSystem(int root, ShareLink::Settings settings, int readyDescriptor);
    ~MirrorFileSystem();
    MirrorFileSystem(const MirrorFileSystem&) = delete;
    MirrorFileSystem& operator=(const MirrorFileSystem&) = delete;

    static const fuse_operations& operations();

    int root() const { return root_; }
    ShareLink& link() { return link_; }
    void announceReady();

private:
    int root_;
    int readyDescriptor_;
    ShareLink link_;
};
