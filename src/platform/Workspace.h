#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

// The desktop around the application: launching other applications with a
// file, revealing files, web pages and folder icons. Each call returns at once.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Opens the file with the application whose bundle identifier is given,
    // without waiting for it to start. Answers whether the launch was made.
    virtual bool openPathWithApplication(const std::filesystem::path& path, std::string_view bundleIdentifier) = 0;
    // Shows the item selected in the file manager.
    virtual bool revealInFileManager(const std::filesystem::path& path) = 0;
    virtual bool openWebPage(const std::string& address) = 0;
    // Gives a folder the named icon of the icon theme.
    virtual bool setFolderIcon(const std::filesystem::path& folder, const std::string& iconName) = 0;

    // The desktop's workspace unless another was installed (tests install a recording one).
    static std::shared_ptr<Workspace> shared();
    static void setShared(std::shared_ptr<Workspace> workspace);
};

} // namespace tolvane
