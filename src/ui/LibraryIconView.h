#pragma once

#include "probe/LibraryOpenState.h"

#include <QWidget>

namespace tolvane {

class ImageView;

// The picture of one library: its icon (another one for a temporary copy) and,
// over the icon's lower-left corner, a badge when it is open or may be open;
// a library open in Final Cut Pro on this machine has a badge of its own.
class LibraryIconView : public QWidget {
public:
    // How far the badge reaches left of the icon and how far above its bottom it starts.
    static constexpr int kBadgeLeftOverhang = 5;
    static constexpr int kBadgeOverlap = 10;

    explicit LibraryIconView(int offsetFromTop, QWidget* parent = nullptr);

    ImageView* libraryImageView() const { return libraryImageView_; }
    ImageView* openImageView() const { return openImageView_; }
    ImageView* maybeOpenImageView() const { return maybeOpenImageView_; }
    int offsetFromTop() const { return offsetFromTop_; }

    bool isTLVNCopy() const { return isTLVNCopy_; }
    void setIsTLVNCopy(bool isTLVNCopy);
    LibraryOpenState openState() const { return openState_; }
    void setOpenState(LibraryOpenState state);
    // Final Cut Pro here holds it, rather than someone elsewhere.
    bool isHeldHere() const { return heldHere_; }
    void setHeldHere(bool heldHere);

private:
    void setup();

    ImageView* libraryImageView_;
    ImageView* openImageView_;
    ImageView* maybeOpenImageView_;
    int offsetFromTop_ = 0;
    bool isTLVNCopy_ = false;
    LibraryOpenState openState_ = LibraryOpenState::Closed;
    bool heldHere_ = false;
};

} // namespace tolvane
