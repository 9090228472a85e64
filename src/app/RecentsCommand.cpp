#include "app/RecentsCommand.h"

#include "base/DisposeBag.h"
#include "base/Json.h"
#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "probe/LibraryBundle.h"
#include "platform/PlistRecentDocumentsStore.h"
#include "platform/QtMainQueue.h"
#include "recents/LibraryDocumentController.h"

#include <QCoreApplication>

#include <cstdio>

namespace tolvane {

namespace {

std::string listText(const std::vector<std::shared_ptr<ObservedLibrary>>& entries, bool json)
{
    if (!json && entries.empty())
        return "No recent libraries.\n";
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        const auto& url = entry->url();
        const std::string state(toString(entry->openStatus().value()));
        const bool isCopy = LibraryBundle::libraryHasTLVNMarker(url);
        if (json) {
            lines.push_back("{\"path\": " + Json::quoted(url.string()) + ", \"state\": " + Json::quoted(state)
                            + ", \"isCopy\": " + (isCopy ? "true" : "false") + "}");
        } else {
            lines.push_back(state + std::string(8 - std::min<std::size_t>(state.size(), 7), ' ')
                            + url.filename().string() + (isCopy ? " (temporary copy)" : "") + "  in "
                            + url.parent_path().string() + "\n");
        }
    }
    if (json)
        return Json::array(lines);
    std::string text;
    for (const auto& line : lines)
        text += line;
    return text;
}

// Prints the list whenever what it would print changes: an entry came or
// went, or a library changed state. Changes are gathered into one redraw per
// turn of the main loop, and entries' checks that find the state unchanged
// cause none, so the cost at rest does not grow with the square of the list.
class ListWatch {
public:
    ListWatch(LibraryDocumentController& controller, bool json) : controller_(controller), json_(json)
    {
        bag_ += controller_.fcpRecentLibraries().changes().observeValues([this](const auto&) {
            entriesChanged_ = true;
            redrawSoon();
        });
    }
    ListWatch(const ListWatch&) = delete;
    ListWatch& operator=(const ListWatch&) = delete;

private:
    void redrawSoon()
    {
        if (redrawPending_)
            return;
        redrawPending_ = true;
        MainQueue::shared().post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock())
                redraw();
        });
    }

    void redraw()
    {
        redrawPending_ = false;
        if (entriesChanged_) {
            entriesChanged_ = false;
            followEntries();
        }
        auto text = listText(controller_.fcpRecentLibraries().items(), json_);
        if (text == printed_)
            return;
        printed_ = std::move(text);
        std::fputs(json_ ? printed_.c_str() : ("\n" + printed_).c_str(), stdout);
        std::fflush(stdout);
    }

    void followEntries()
    {
        entryBag_ = std::make_unique<DisposeBag>();
        for (const auto& entry : controller_.fcpRecentLibraries().items()) {
            *entryBag_ += entry->openStatus().signal().observeValues(
                [this, shown = entry->openStatus().value()](const LibraryOpenState& state) mutable {
                    if (state == shown)
                        return;
                    shown = state;
                    redrawSoon();
                });
        }
    }

    LibraryDocumentController& controller_;
    const bool json_;
    std::string printed_;
    bool redrawPending_ = false;
    bool entriesChanged_ = false;
    // Held weakly by the posted redraw, which does nothing once the watch is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<DisposeBag> entryBag_;
    DisposeBag bag_;
};

} // namespace

RecentsCommand::RecentsCommand(std::vector<std::string> options) : options_(std::move(options)) {}

int RecentsCommand::run()
{
    bool json = false;
    bool watch = false;
    for (const auto& option : options_) {
        if (option == "--json") {
            json = true;
        } else if (option == "--watch") {
            watch = true;
        } else {
            std::fprintf(stderr, "tolvane recents: unknown option %s (try --json or --watch)\n", option.c_str());
            return 2;
        }
    }

    if (!watch) {
        auto queue = std::make_shared<ManualMainQueue>();
        MainQueue::install(queue);
        LibraryDocumentController controller(std::make_shared<PlistRecentDocumentsStore>());
        // The list and its states are read on the background pool.
        queue->runUntilIdle();
        std::fputs(listText(controller.fcpRecentLibraries().items(), json).c_str(), stdout);
        return 0;
    }

    int argc = 1;
    char name[] = "tolvane";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    MainQueue::install(std::make_shared<QtMainQueue>());
    LibraryDocumentController controller(std::make_shared<PlistRecentDocumentsStore>());
    ListWatch listWatch(controller, json);
    // Ctrl-C ends the process; nothing here needs saving.
    return QCoreApplication::exec();
}

} // namespace tolvane
