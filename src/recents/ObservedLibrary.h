#pragma once

#include "base/Disposable.h"
#include "base/Property.h"
#include "base/QuerySlot.h"
#include "probe/LibraryHolder.h"
#include "probe/LibraryOpenState.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace tolvane {

// One entry of the recent list: a library whose open state is probed every
// five seconds. An entry whose library vanished from a mounted volume asks
// the list to drop it; one on an unmounted volume stays, shown as closed. A
// volume is unmounted by its place (see FileUtilities::isVolumeMounted) or
// when the file system that held the library when it was last seen is no
// longer mounted where it was, so shares mounted anywhere count.
//
// The probes run on the background pool, one at a time, in the lane of the
// library's file system: a tick that finds the previous probe still out skips
// it, and the probes of a share that stops answering wait behind its first,
// so that such a share holds a few pool threads and never the main thread. Meanwhile the entry keeps
// its last state and `answering` is false.
class ObservedLibrary : public std::enable_shared_from_this<ObservedLibrary> {
public:
    static constexpr double kCheckInterval = 5.0;

    // Starts the timer and asks for a first probe; its answer comes on the main queue.
    static std::shared_ptr<ObservedLibrary> create(std::filesystem::path url);
    ~ObservedLibrary();

    const std::filesystem::path& url() const { return url_; }
    Property<LibraryOpenState>& openStatus() { return openStatus_; }
    // False while a probe has been out for QuerySlot::kNotAnsweringAfter.
    Property<bool>& answering() { return slot_.answering(); }
    // Learnt from the first probe that finds the library.
    Property<bool>& isTLVNCopy() { return isTLVNCopy_; }
    // Who holds the library and since when; none while it is Closed.
    Property<std::optional<LibraryHolder>>& holder() { return holder_; }

    // Whether a probe has answered yet: until then the state shown is a guess.
    bool probed() const { return probed_; }

    // Does nothing while the previous probe is still out.
    void checkStatus();

    // Where the entry came from, which decides where later ones go: the
    // editor's list, or a library noted through Tolvane, with its turn.
    bool listedByEditor() const { return listedByEditor_; }
    void setListedByEditor() { listedByEditor_ = true; }
    std::uint64_t noteTurn() const { return noteTurn_; }
    void setNoteTurn(std::uint64_t turn) { noteTurn_ = turn; }

private:
    struct Finding;

    explicit ObservedLibrary(std::filesystem::path url);
    // Who holds a library is read again when its state changes, else only
    // every this many probes: reading the owner files is most of a probe's cost.
    static constexpr int kHolderRereadProbes = 6;

    static Finding probe(const std::filesystem::path& url, const std::optional<std::filesystem::path>& lastMount,
                         dev_t lastDevice, bool markerKnown, std::optional<LibraryOpenState> holderKnownFor);
    void apply(const Finding& finding);
    // The state for which the holder now known holds, unless it is due to be read again.
    std::optional<LibraryOpenState> holderKnownFor() const;

    const std::filesystem::path url_;
    Property<LibraryOpenState> openStatus_{LibraryOpenState::Closed};
    Property<bool> isTLVNCopy_{false};
    Property<std::optional<LibraryHolder>> holder_{std::nullopt};
    Disposable observer_;
    std::optional<std::filesystem::path> lastMount_;
    dev_t lastDevice_ = 0;
    bool markerKnown_ = false;
    bool probed_ = false;
    int probesSinceHolder_ = 0;
    bool listedByEditor_ = false;
    std::uint64_t noteTurn_ = 0;
    QuerySlot slot_;
};

} // namespace tolvane
