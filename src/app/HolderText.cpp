#include "app/HolderText.h"

#include <ctime>

namespace tolvane {

std::string HolderText::isoTime(LibraryHolder::Time time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local {};
    char text[64] = {};
    if (!::localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    std::string iso(text);
    iso.insert(iso.size() - 2, ":");
    return iso;
}

std::string HolderText::phrase(const LibraryHolder& holder)
{
    const LockOwner& owner = holder.owner;
    std::string text;
    switch (holder.kind) {
    case LibraryHolder::Kind::ThisMachine:
        text = " in Final Cut Pro on this machine";
        break;
    case LibraryHolder::Kind::YouElsewhere:
        text = " by you";
        if (owner.openOn)
            text += " on " + *owner.openOn;
        break;
    case LibraryHolder::Kind::SomeoneElse:
    case LibraryHolder::Kind::Unknown:
        if (owner.openBy)
            text += " by " + *owner.openBy;
        if (owner.openOn)
            text += " on " + *owner.openOn;
        break;
    }
    if (holder.since)
        text += " since " + isoTime(*holder.since);
    return text;
}

} // namespace tolvane
