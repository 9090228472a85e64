/*
 * Turns a library's holder, a time or an open state into the localized words the terminal commands
 * print, all through Localized lookups.
 */
#include "app/HolderText.h"

#include "base/Localized.h"

#include <ctime>

namespace tolvane {

std::string HolderText::isoTime(LibraryHolder::Time time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local {};
    char text[64] = {};
    // A failed conversion gives an empty string; otherwise %z gives "+0100", so a colon goes in
    // two characters from the end: "+0100" becomes "+01:00".
    if (!::localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    std::string iso(text);
    iso.insert(iso.size() - 2, ":");
    return iso;
}

const std::string& HolderText::stateWord(LibraryOpenState state)
{
    switch (state) {
    case LibraryOpenState::Open:
        return Localized::text("cli.state.open");
    case LibraryOpenState::Unsure:
        return Localized::text("cli.state.unsureShort");
    case LibraryOpenState::Closed:
        // Closed, and any value outside the three cases, falls through to the closed word.
        break;
    }
    return Localized::text("cli.state.closed");
}

std::string HolderText::phrase(const LibraryHolder& holder)
{
    const LockOwner& owner = holder.owner;
    std::string text;
    switch (holder.kind) {
    case LibraryHolder::Kind::ThisMachine:
        text = Localized::text("cli.holder.thisMachine");
        break;
    case LibraryHolder::Kind::YouElsewhere:
        text = Localized::text("cli.holder.byYou");
        if (owner.openOn)
            text += Localized::format("cli.holder.on", {*owner.openOn});
        break;
    case LibraryHolder::Kind::SomeoneElse:
    // For these two kinds the text starts empty and gains "by" and "on" only as far as they are
    // known; with neither, only the since part can follow.
    case LibraryHolder::Kind::Unknown:
        if (owner.openBy)
            text += Localized::format("cli.holder.by", {*owner.openBy});
        if (owner.openOn)
            text += Localized::format("cli.holder.on", {*owner.openOn});
        break;
    }
    if (holder.since)
        text += Localized::format("cli.holder.since", {isoTime(*holder.since)});
    return text;
}

} // namespace tolvane
