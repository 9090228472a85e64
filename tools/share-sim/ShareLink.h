#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// What stands between a client and the mirrored folder: a round trip for
// every call, a cap on the bytes moved per second, and a switch that holds
// every call while a flag file exists, as a server that stops answering.
class ShareLink {
public:
    struct Settings {
        std::chrono::microseconds delay{0};
        // Bytes per second read or written; 0 for no cap.
        std::uint64_t bandwidth = 0;
        // While this file exists every call waits; empty for never.
        std::string hangFile;
    };

    // `abandoned` tells a held call to give up, when the file system unmounts.
    ShareLink(Settings settings, std::function<bool()> abandoned);

    // Every call pays this first.
    void call();
    // A call that moves `bytes` of data pays this too: the link carries one
    // transfer at a time at the capped rate, whichever thread asks.
    void transfer(std::uint64_t bytes);

private:
    void waitWhileHung();

    const Settings settings_;
    const std::function<bool()> abandoned_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point linkFreeAt_{};
};
