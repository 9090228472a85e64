#include "app/RecentsCommand.h"

#include "app/CommandArguments.h"
#include "app/CommandSeams.h"
#include "app/HolderText.h"
#include "app/TerminalWidth.h"
#include "base/DisposeBag.h"
#include "base/Localized.h"
#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "platform/PlistRecentDocumentsStore.h"
#include "recents/LibraryDocumentController.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace tolvane {

namespace {

// The state's word, padded to line up the names after it in every language.
std::string stateColumn(LibraryOpenState state)
{
    std::size_t widest = 0;
    for (const auto each : {LibraryOpenState::Closed, LibraryOpenState::Open, LibraryOpenState::Unsure})
        widest = std::max(widest, TerminalWidth::columns(HolderText::stateWord(each)));
    const std::string& word = HolderText::stateWord(state);
    return word + std::string(widest + 2 - TerminalWidth::columns(word), ' ');
}

std::string listText(const std::vector<std::shared_ptr<ObservedLibrary>>& entries, bool json)
{
    if (!json && entries.empty())
        return Localized::text("cli.recents.none") + "\n";
    QJsonArray array;
    std::string text;
    for (const auto& entry : entries) {
        const auto& url = entry->url();
        const auto status = entry->openStatus().value();
        // As the entry's probe found it: a look from here could wait on a share.
        const bool isCopy = entry->isTLVNCopy().value();
        if (json) {
            array.append(QJsonObject{{QStringLiteral("path"), QString::fromStdString(url.string())},
                                     {QStringLiteral("state"), QString::fromStdString(std::string(toString(status)))},
                                     {QStringLiteral("isCopy"), isCopy}});
        } else {
            text += stateColumn(status) + Localized::format(isCopy ? "cli.recents.copyEntry" : "cli.recents.entry",
                                                            {url.filename().string(), url.parent_path().string()})
                    + "\n";
        }
    }
    return json ? QJsonDocument(array).toJson().toStdString() : text;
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
    // A list that arrives at once is answered library by library: it is
    // printed once whole, or once its answers have stopped coming for
    // `kSettleSeconds` (a share that does not answer), and at the latest
    // `kSettleLimitSeconds` after its first change.
    static constexpr double kSettleSeconds = 1.0;
    static constexpr double kSettleLimitSeconds = 5.0;
    static constexpr double kSettleCheckSeconds = 0.05;

    void redrawSoon()
    {
        lastChange_ = MainQueue::shared().now();
        if (redrawPending_)
            return;
        redrawPending_ = true;
        firstChange_ = lastChange_;
        redrawAfter(0);
    }

    void redrawAfter(double seconds)
    {
        auto task = [this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.lock())
                return;
            const double now = MainQueue::shared().now();
            if (controller_.hasPendingListChanges() && now - lastChange_ < kSettleSeconds
                && now - firstChange_ < kSettleLimitSeconds)
                return redrawAfter(kSettleCheckSeconds);
            redraw();
        };
        if (seconds > 0)
            MainQueue::shared().postAfter(seconds, std::move(task));
        else
            MainQueue::shared().post(std::move(task));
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
            *entryBag_ += entry->isTLVNCopy().signal().observeValues([this, shown = entry->isTLVNCopy().value()](
                                                                         const bool& isCopy) mutable {
                if (isCopy == shown)
                    return;
                shown = isCopy;
                redrawSoon();
            });
        }
    }

    LibraryDocumentController& controller_;
    const bool json_;
    std::string printed_;
    bool redrawPending_ = false;
    double firstChange_ = 0;
    double lastChange_ = 0;
    bool entriesChanged_ = false;
    // Held weakly by the posted redraw, which does nothing once the watch is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<DisposeBag> entryBag_;
    DisposeBag bag_;
};

} // namespace

std::string_view RecentsCommand::summary() const
{
    return Localized::text("cli.recents.summary");
}

void RecentsCommand::declare(QCommandLineParser& parser) const
{
    parser.setApplicationDescription(CommandArguments::text("cli.recents.description"));
    parser.addOption({QStringLiteral("json"), CommandArguments::text("cli.option.json")});
    parser.addOption({QStringLiteral("watch"), CommandArguments::text("cli.recents.option.watch")});
}

std::optional<std::string> RecentsCommand::take(const CommandArguments& arguments)
{
    json_ = arguments.isSet(QStringLiteral("json"));
    watch_ = arguments.isSet(QStringLiteral("watch"));
    if (!arguments.positional().empty())
        return Localized::format("cli.noArguments", {arguments.positional().front()});
    return std::nullopt;
}

int RecentsCommand::run()
{
    const bool json = json_;
    if (!watch_) {
        CommandSeams seams(CommandSeams::Loop::Manual);
        seams.manualQueue().setAnswerWait(kFirstProbeWaitSeconds);
        LibraryDocumentController controller(std::make_shared<PlistRecentDocumentsStore>());
        // The list and its states are read on the background pool.
        seams.manualQueue().runUntilIdle();
        std::fputs(listText(controller.fcpRecentLibraries().items(), json).c_str(), stdout);
        return 0;
    }

    CommandSeams seams(CommandSeams::Loop::Core);
    LibraryDocumentController controller(std::make_shared<PlistRecentDocumentsStore>());
    ListWatch listWatch(controller, json);
    return QCoreApplication::exec();
}

} // namespace tolvane
