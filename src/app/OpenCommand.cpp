#include "app/OpenCommand.h"

#include "app/CommandSeams.h"
#include "app/DesktopRoute.h"
#include "app/HolderText.h"
#include "app/LaunchCheck.h"
#include "app/LibraryArgument.h"
#include "app/ShellQuote.h"
#include "base/Localized.h"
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
#include <set>

namespace tolvane {

namespace {

// How long one round of waiting for the readings lasts; the rounds go on until they are done.
constexpr double kWaitRoundSeconds = 60;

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
        const auto state = document->openStatus();
        if (state == LibraryOpenState::Closed) {
            std::printf("%s\n", Localized::format("cli.open.notOpen", {name}).c_str());
        } else {
            const auto holder = document->holder().value_or(LibraryHolder{});
            using Kind = LibraryHolder::Kind;
            if (state == LibraryOpenState::Open && holder.kind == Kind::ThisMachine) {
                // A copy makes no sense: the editor here has the library.
                std::printf("%s\n", Localized::format("cli.open.openHere", {name, HolderText::phrase(holder)}).c_str());
                return;
            }
            if (state == LibraryOpenState::Open && holder.kind == Kind::YouElsewhere) {
                std::string where = holder.owner.openOn ? Localized::format("cli.holder.on", {*holder.owner.openOn}) : "";
                if (holder.since)
                    where += Localized::format("cli.holder.since", {HolderText::isoTime(*holder.since)});
                std::printf("%s\n", Localized::format("cli.open.youHaveOpen", {name, where}).c_str());
            } else if (state == LibraryOpenState::Open) {
                std::printf("%s\n", Localized::format("cli.open.isOpen", {name, phrase(holder)}).c_str());
            } else {
                std::printf("%s\n", Localized::format("cli.open.seemsOpen", {name, phrase(holder)}).c_str());
            }
        }
        const std::string copy = "tolvane copy " + ShellQuote::quoted(document->fileURL().string());
        std::printf("%s\n", Localized::format("cli.open.copyHint", {copy}).c_str());
    }
    void closeWindow() override {}

private:
    // Who, as far as anything tells; question marks for what nothing tells.
    static std::string phrase(const LibraryHolder& holder)
    {
        LibraryHolder named = holder;
        named.owner.openBy = named.owner.openBy.value_or("?");
        named.owner.openOn = named.owner.openOn.value_or("?");
        return HolderText::phrase(named);
    }

    std::weak_ptr<LibraryDocument> document_;
    bool shown_ = false;
};

} // namespace

OpenCommand::OpenCommand(std::vector<std::string> libraries, bool noGui)
    : libraries_(std::move(libraries)), noGui_(noGui)
{
}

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

int OpenCommand::run()
{
    int status = HandedOver;
    auto paths = resolvedLibraries(status);
    if (paths.empty())
        return status;
    if (noGui_ || !DesktopRoute::displayAvailable())
        return openOnTerminal(paths, status);
    const int shown = DesktopRoute(std::move(paths)).run();
    return status == HandedOver ? shown : status;
}

int OpenCommand::openOnTerminal(const std::vector<std::filesystem::path>& paths, int status)
{
    CommandSeams seams(CommandSeams::Loop::Manual);
    ManualMainQueue* queue = &seams.manualQueue();
    // The loop below waits for the readings itself, and says when they take long.
    queue->setAnswerWait(0);
    const auto launches = seams.launches();
    LibraryWindowFactory::install(
        [](const std::shared_ptr<LibraryDocument>& document) { return std::make_shared<TerminalReport>(document); });
    LibraryDocumentController controller(std::make_shared<PlistRecentDocumentsStore>());

    std::vector<std::shared_ptr<LibraryDocument>> documents;
    // Named as the document controller tells documents apart; a library named
    // twice is read once.
    std::set<std::filesystem::path> reading;
    for (const auto& path : paths)
        reading.insert(path.lexically_normal());
    for (const auto& path : paths) {
        controller.openDocumentWithContentsOfURL(path, true, [&, path](std::shared_ptr<Document> document, bool again) {
            if (again)
                return;
            reading.erase(path.lexically_normal());
            if (auto library = std::dynamic_pointer_cast<LibraryDocument>(document))
                documents.push_back(std::move(library));
        });
    }
    // The packages are read in the background; a share that does not answer
    // keeps the command waiting, as it says, until it answers or Ctrl-C.
    // Handed-over documents close on the turn of the queue after their reading.
    const auto readingDone = [&] { return reading.empty(); };
    if (!queue->runUntil(readingDone, LibraryDocument::kWaitingWindowDelay)) {
        for (const auto& path : reading)
            std::fprintf(stderr, "tolvane: %s\n", Localized::format("waiting.title", {path.stem().string()}).c_str());
        while (!queue->runUntil(readingDone, kWaitRoundSeconds)) {
        }
    }
    // What the readings set off (the note in the recent documents, which is
    // checked in the background too) is waited for as usual.
    queue->setAnswerWait(ManualMainQueue::kAnswerWaitSeconds);
    queue->runUntilIdle();

    for (const auto& document : documents) {
        if (document->handedOver() && launches->launchFailed(document->fileURL())) {
            std::fprintf(stderr, "tolvane: %s\n",
                         Localized::format("cli.launchFailed", {document->leafName, FinalCut::fcpBundleIdentifier}).c_str());
            status = Failed;
        } else if (document->handedOver()) {
            std::printf("%s\n", Localized::format("cli.opening", {document->leafName}).c_str());
        } else if (document->opensDirectly()) {
            status = Failed;  // the availability alert has said why
        } else if (status != Failed) {
            status = NeedsUser;
        }
    }
    return status;
}

} // namespace tolvane
