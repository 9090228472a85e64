#include "recents/FCPRecentLibraries.h"

#include "files/FSEventsMonitor.h"
#include "files/FileUtilities.h"
#include "probe/FinalCut.h"
#include "probe/LibraryBundle.h"
#include "probe/LibraryPackage.h"
#include "platform/PropertyListReader.h"
#include "platform/XdgDirectories.h"
#include "recents/FCPRecentLibraryEntry.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// Watches the Preferences folder; while it is missing, watches the nearest
// folder above it that exists, to notice it coming (back).
class PreferencesWatch : public std::enable_shared_from_this<PreferencesWatch> {
public:
    explicit PreferencesWatch(std::function<void(const std::string&)> onChange)
        : folder_(FCPRecentLibraries::fcpPreferencesFolder())
        , file_(FCPRecentLibraries::fcpPreferencesPath())
        , onChange_(std::move(onChange))
    {
    }

    // Answers whether the Preferences folder itself is watched now.
    bool start()
    {
        // Each round either watches the folder or finds that a folder on the
        // way to it appeared meanwhile; the bound only guards against a folder
        // that keeps coming and going.
        for (int round = 0; round < 16 && !disposed_; ++round) {
            subscription_.dispose();
            if (subscribe(folder_, false))
                return true;
            if (isFolder(folder_))
                return false;  // there, but not watchable: give up like the monitor does
            auto ancestor = fs::path(folder_).parent_path();
            while (!isFolder(ancestor) && ancestor != ancestor.parent_path())
                ancestor = ancestor.parent_path();
            if (!subscribe(ancestor.string(), true))
                return false;
            // Whatever appeared before that watch began would go unnoticed.
            if (nextStepExists())
                continue;
            return false;
        }
        return false;
    }

    void dispose()
    {
        disposed_ = true;
        subscription_.dispose();
        onChange_ = nullptr;
    }

private:
    bool subscribe(const std::string& path, bool waitingForFolder)
    {
        auto failed = std::make_shared<bool>(false);
        watched_ = path;
        waitingForFolder_ = waitingForFolder;
        std::weak_ptr<PreferencesWatch> weak = weak_from_this();
        subscription_ = FSEventsMonitor::eventSignal({path}, FSEventsMonitor::kEventIdSinceNow)
                            .observe({.next = [weak](const FSEventsMonitor::Event& event) {
                                          if (auto self = weak.lock())
                                              self->handle(event);
                                      },
                                      .failed = [failed](const FSEventsMonitor::MonitorError&) { *failed = true; }});
        return !*failed;
    }

    // The folder one level below the watched one on the way to the Preferences folder.
    std::string nextStep() const
    {
        const auto rest = fs::path(folder_).lexically_relative(watched_);
        if (rest.empty() || *rest.begin() == "..")
            return {};
        return (fs::path(watched_) / *rest.begin()).string();
    }

    bool nextStepExists() const
    {
        const auto step = nextStep();
        return !step.empty() && isFolder(step);
    }

    void handle(const FSEventsMonitor::Event& event)
    {
        if (disposed_)
            return;
        if (waitingForFolder_) {
            if (event.eventPath != watched_ && event.eventPath != nextStep())
                return;
            // A file written into the folder before it was watched is read now.
            if (start())
                notify();
            return;
        }
        if (event.eventPath == file_) {
            notify();
            return;
        }
        // An event for the folder itself: it was removed, moved or changed,
        // or the kernel dropped events. A fresh watch, then a read, misses nothing.
        if (event.eventPath == folder_) {
            start();
            notify();
        }
    }

    void notify()
    {
        if (!disposed_ && onChange_) {
            auto onChange = onChange_;
            onChange(file_);
        }
    }

    const std::string folder_;
    const std::string file_;
    std::function<void(const std::string&)> onChange_;
    Disposable subscription_;
    std::string watched_;
    bool waitingForFolder_ = false;
    bool disposed_ = false;
};

// The libraries an array of bookmarks in the file names, from its last entry
// to its first; entries that cannot be resolved are skipped.
std::vector<fs::path> librariesUnder(const std::string& path, const char* key)
{
    const auto root = PropertyListReader::readFile(path);
    if (!root.ok())
        return {};
    const auto* list = root.value().find(key);
    const auto* entries = list ? list->asArray() : nullptr;
    if (!entries)
        return {};
    std::vector<fs::path> libraries;
    for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
        if (auto library = FCPRecentLibraryEntry::path(*entry))
            libraries.emplace_back(std::move(*library));
    }
    return libraries;
}

} // namespace

std::string FCPRecentLibraries::fcpPreferencesFolder()
{
    auto folder = XdgDirectories::configHome().lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string FCPRecentLibraries::fcpPreferencesPath()
{
    return (fs::path(fcpPreferencesFolder()) / (std::string(FinalCut::fcpBundleIdentifier) + ".plist")).string();
}

bool FCPRecentLibraries::belongsInRecentsList(const fs::path& library)
{
    // Anything but a library folder (a device, a pipe, a socket, a file)
    // would be probed as a closed library and handed to the editor.
    if (LibraryPackage::examine(library).kind != LibraryPackage::Kind::Library)
        return false;
    if (LibraryBundle::libraryHasTLVNMarker(library))
        return false;
    return !FileUtilities::isInTrash(library);
}

std::vector<fs::path> FCPRecentLibraries::readFCPRecentLibraryURLs(const std::string& path)
{
    auto libraries = readFCPRecentLibraryCandidates(path);
    std::erase_if(libraries, [](const fs::path& library) { return !belongsInRecentsList(library); });
    return libraries;
}

std::vector<fs::path> FCPRecentLibraries::readFCPRecentLibraryCandidates(const std::string& path)
{
    return librariesUnder(path, kRecentLibrariesKey);
}

std::vector<fs::path> FCPRecentLibraries::readFCPActiveLibraryURLs(const std::string& path)
{
    return librariesUnder(path, kActiveLibrariesKey);
}

namespace {

// Every probe of a held library asks which libraries the editor has open, so
// the file is read again only when it changed (a rewrite gives it a new inode).
std::vector<fs::path> cachedActiveLibraryURLs(const std::string& path)
{
    struct Cache {
        std::mutex mutex;
        std::string path;
        struct stat status {};
        std::vector<fs::path> libraries;
    };
    static auto* cache = new Cache;
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0)
        return FCPRecentLibraries::readFCPActiveLibraryURLs(path);
    auto same = [&](const struct stat& before) {
        return before.st_dev == now.st_dev && before.st_ino == now.st_ino && before.st_size == now.st_size
               && before.st_mtim.tv_sec == now.st_mtim.tv_sec && before.st_mtim.tv_nsec == now.st_mtim.tv_nsec
               && before.st_ctim.tv_sec == now.st_ctim.tv_sec && before.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
    };
    std::lock_guard lock(cache->mutex);
    if (cache->path != path || !same(cache->status)) {
        cache->libraries = FCPRecentLibraries::readFCPActiveLibraryURLs(path);
        cache->path = path;
        cache->status = now;
    }
    return cache->libraries;
}

} // namespace

std::function<std::vector<fs::path>()> FCPRecentLibraries::activeLibrariesReader()
{
    return [path = fcpPreferencesPath()] { return cachedActiveLibraryURLs(path); };
}

Disposable FCPRecentLibraries::watchFCPPreferences(std::function<void(const std::string& path)> onChange)
{
    auto watch = std::make_shared<PreferencesWatch>(std::move(onChange));
    watch->start();
    return Disposable([watch] { watch->dispose(); });
}

} // namespace tolvane
