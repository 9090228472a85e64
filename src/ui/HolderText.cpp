/*
 * Picks the localized pair of lines (a main line and a detail) that say who holds a library. The
 * choice depends on the open state, the holder's kind, and whether the time the library was taken
 * is known. An Unsure state gets hedged wording for every kind of holder. An Open state branches
 * on whether this machine, the same user elsewhere, or someone else holds it.
 */
#include "ui/HolderText.h"

#include "base/Localized.h"
#include "ui/HeldSinceText.h"

#include <optional>

namespace tolvane {

namespace {

QString text(std::string_view key)
{
    return QString::fromStdString(Localized::text(key));
}

QString formatted(std::string_view key, std::initializer_list<FormatArgument> arguments)
{
    return QString::fromStdString(Localized::format(key, arguments));
}

} // namespace

HolderText::Lines HolderText::lines(LibraryOpenState state, const LibraryHolder& holder, const std::string& name,
                                    LibraryHolder::Time now)
{
    using Kind = LibraryHolder::Kind;
    // A missing user or host shows as a question mark, so the sentence never has a gap in it.
    const std::string user = holder.owner.openBy.value_or("?");
    const std::string host = holder.owner.openOn.value_or("?");
    std::optional<std::string> since;
    // The held-since text is formatted once and offered to every branch; when it is absent, each
    // branch picks a key that leaves the time out.
    if (holder.since)
        since = HeldSinceText::text(*holder.since, now).toStdString();
    if (state == LibraryOpenState::Unsure) {
        Lines lines{formatted("dialog.alreadySeemsOpen", {name}), {}};
        // A library that seems used on this machine names no user or host, only the time when it
        // is known.
        if (holder.kind == Kind::ThisMachine)
            lines.detail = since ? formatted("dialog.seemsUsedHereSince", {*since}) : text("dialog.seemsUsedHere");
        else if (since)
            lines.detail = formatted("dialog.seemsUsedBySince", {user, host, *since});
        else
            lines.detail = formatted("dialog.seemsUsedBy", {user, host});
        return lines;
    }
    // SomeoneElse and Unknown break out of the switch to the generic wording below, and so does
    // any kind not listed.
    switch (holder.kind) {
    case Kind::ThisMachine:
        return {formatted("dialog.openHere", {name}),
                since ? formatted("dialog.openHereSince", {*since}) : text("dialog.openHereNoCopy")};
    case Kind::YouElsewhere:
        return {formatted("dialog.youHaveOpen", {name, host}),
                since ? formatted("dialog.youHaveOpenSince", {*since}) : text("dialog.youCloseThere")};
    case Kind::SomeoneElse:
    case Kind::Unknown:
        break;
    }
    return {formatted("dialog.alreadyOpen", {name}), since ? formatted("dialog.usedBySince", {user, host, *since})
                                                           : formatted("dialog.usedBy", {user, host})};
}

} // namespace tolvane
