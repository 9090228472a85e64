#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Which owner files the stand-in writes into a library it holds.
enum class OwnerFiles { PropertyList, Text, Both, None };

struct StandinOptions {
    std::vector<std::filesystem::path> libraries;
    std::string user;   // the login name unless given
    std::string host;   // the host name unless given
    OwnerFiles ownerFiles = OwnerFiles::PropertyList;
    // A release leaves the libraries as a crash would: without "__Sync__".
    bool crash = false;
    // Writes into each library it holds, as the editor does when it saves edits.
    bool edit = false;
    std::optional<double> holdForSeconds;
    std::optional<int> readyDescriptor;
    std::optional<std::filesystem::path> reportPath;

    // Nothing, after printing why on standard error, for arguments that make no sense.
    static std::optional<StandinOptions> parse(const std::vector<std::string>& arguments);
    static const char* usage();
};

} // namespace standin
