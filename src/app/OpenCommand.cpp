#include "app/OpenCommand.h"

#include "app/DesktopRoute.h"
#include "app/LaunchCheck.h"
#include "app/LibraryArgument.h"
#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "library/LibraryDocument.h"
#include "library/LibraryWindowFactory.h"
#include "probe/FinalCut.h"
#include "platform/PlistRecentDocumentsStore.h"
#include "platform/WindowController.h"
#include "recents/LibraryDocumentController.h"

#include <cstdio>
#include <filesystem>

namespace tolvane {

namespace {

std::string ownerText(const LibraryDocument& document)
{
    return (document.openBy ? *document.openBy : "?") + " on " + (document.openOn ? *document.openOn : "?");
}

// The terminal's stand-in for the library dialog: says what the dialog would.
class TerminalReport : public WindowController {
public:
    explicit TerminalReport(std::weak_ptr<LibraryDocument> document) : document_(std::move(document)) {}

    void showWindow() override
    {
        auto document = document_.lock();
        if (!document || shown_)
            return;
        shown_ = true;
        const std::string name = document->leafName;
        switch (document->openStatus()) {
        case LibraryOpenState::Open:
            std::printf("%s is open by %s.\n", name.c_str(), ownerText(*document).c_str());
            break;
        case LibraryOpenState::Unsure:
            std::printf("%s seems to be open by %s, or was not closed properly.\n", name.c_str(),
                        ownerText(*document).c_str());
            break;
        case LibraryOpenState::Closed:
            std::printf("%s is not open anywhere.\n", name.c_str());
            break;
        }
        std::printf("To work on a temporary copy: tolvane copy '%s'\n", document->fileURL().c_str());
    }
    void closeWindow() override {}

private:
    std::weak_ptr<LibraryDocument> document_;
    bool shown_ = false;
};

} // namespace

OpenCommand::OpenCommand(std::vector<std::string> libraries) : libraries_(std::move(libraries)) {}

std::vector<std::filesystem::path> OpenCommand::resolvedLibraries(int& status) const
{
    std::vector<std::filesystem::path> paths;
    for (const auto& argument : libraries_) {
        auto path = LibraryArgument::resolve(argument);
        if (path.ok()) {
            paths.push_back(path.value());
        } else {
            std::fprintf(stderr, "tolvane: %s\n", path.error().c_str());
            status = Failed;
        }
    }
    return paths;
}

int OpenCommand::runOnDesktop()
{
    int status = HandedOver;
    auto paths = resolvedLibraries(status);
    if (paths.empty())
        return status;
    const int shown = DesktopRoute(std::move(paths)).run();
    return status == HandedOver ? shown : status;
}

int OpenCommand::run()
{
    int status = HandedOver;
    auto paths = resolvedLibraries(status);
    if (paths.empty())
        return status;

    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    const auto launches = LaunchCheck::install();
    LibraryWindowFactory::install([](const std::shared_ptr<LibraryDocument>& document) {
        return std::make_shared<TerminalReport>(document);
    });
    LibraryDocumentController controller(std::make_shared<PlistRecentDocumentsStore>());

    std::vector<std::shared_ptr<LibraryDocument>> documents;
    for (const auto& path : paths) {
        controller.openDocumentWithContentsOfURL(path, true, [&](std::shared_ptr<Document> document, bool) {
            if (auto library = std::dynamic_pointer_cast<LibraryDocument>(document))
                documents.push_back(std::move(library));
        });
    }
    // Handed-over documents close on the next turn of the queue.
    queue->runUntilIdle();

    for (const auto& document : documents) {
        if (document->isClosed() && launches->launchFailed(document->fileURL())) {
            std::fprintf(stderr, "tolvane: Final Cut Pro could not be started to open %s (is %s.desktop installed?)\n",
                         document->leafName.c_str(), std::string(FinalCut::fcpBundleIdentifier).c_str());
            status = Failed;
        } else if (document->isClosed()) {
            std::printf("Opening %s in Final Cut Pro.\n", document->leafName.c_str());
        } else if (document->opensDirectly()) {
            status = Failed;  // the availability alert has said why
        } else if (status != Failed) {
            status = NeedsUser;
        }
    }
    return status;
}

} // namespace tolvane
