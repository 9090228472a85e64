#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::test {

// Lays out a library package shaped like the ones the editor makes: event
// folders with their database and render files, the library database,
// "Settings.plist", ".lock", "__Sync__" (a cleanly closed library) and
// ".fcpcache", a symbolic link to the package itself. Files get sizes like
// real ones and contents derived from their path, so copies can be compared.
class LibraryFixture {
public:
    // A closed library with one event holding a project, render files and media.
    static LibraryFixture typical(const std::filesystem::path& package);
    // Only the package folder; add what a test needs.
    static LibraryFixture empty(const std::filesystem::path& package);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

    // An event folder with its database and a few render files.
    LibraryFixture& addEvent(const std::string& name);
    // A file of `size` bytes; parent folders are created.
    LibraryFixture& addFile(const std::string& relative, std::uint64_t size);
    LibraryFixture& addText(const std::string& relative, std::string_view contents);
    LibraryFixture& addLockFile();
    LibraryFixture& setSync(bool present);
    // ".lock-info" as the editor writes it (XML, with a lock identifier).
    LibraryFixture& setOwnerPropertyList(const std::string& user, const std::string& host);
    // ".lockinfo", the older owner file, written as given.
    LibraryFixture& setOwnerText(std::string_view contents);
    LibraryFixture& setSettings(const std::string& cacheFolderName, const std::string& cacheLocation);

    // Bytes of the regular files inside, not following links, hidden ones included.
    std::uint64_t totalBytes() const;
    // Bytes of the regular files a size walk counts: hidden items and all
    // below them left out.
    std::uint64_t visibleBytes() const;
    // Regular files inside, not following links, hidden ones included.
    std::uint64_t fileCount() const;

    // The bytes addFile writes for a path, so that copies can be checked.
    static std::string contentsFor(const std::string& relative, std::uint64_t size);

private:
    explicit LibraryFixture(std::filesystem::path path);

    std::filesystem::path path_;
};

} // namespace tolvane::test
